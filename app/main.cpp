#include "app/AboutBox.h"
#include "app/CommandLine.h"
#include "app/Tool.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(zv::kProductName);
    QApplication::setApplicationVersion(zv::RevisionText().mid(8));

    const zv::CommandLine commandLine = zv::ParseCommandLine(QApplication::arguments());
    switch (commandLine.outcome) {
        case zv::CommandLine::Outcome::Help:
            std::fputs(qPrintable(commandLine.text), stdout);
            return 0;
        case zv::CommandLine::Outcome::Version:
            std::printf("%s %s\n", qPrintable(zv::kDescription),
                        qPrintable(QApplication::applicationVersion()));
            return 0;
        case zv::CommandLine::Outcome::Error:
            std::fprintf(stderr, "zv3840-eval: %s\nTry zv3840-eval --help.\n",
                         qPrintable(commandLine.text));
            return 2;
        case zv::CommandLine::Outcome::Run:
            break;
    }

    QFile trace;
    if (!commandLine.options.traceFile.isEmpty()) {
        trace.setFileName(commandLine.options.traceFile);
        // Unbuffered, so the log is complete up to the last operation even if the tool dies.
        if (!trace.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text |
                        QIODevice::Unbuffered)) {
            std::fprintf(stderr, "zv3840-eval: cannot write the trace file %s: %s\n",
                         qPrintable(trace.fileName()), qPrintable(trace.errorString()));
            return 2;
        }
    }

    zv::Tool tool(commandLine.options, trace.isOpen() ? &trace : nullptr);
    return tool.Run();
}

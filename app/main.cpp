#include "app/AboutBox.h"
#include "app/ProgramIcon.h"
#include "app/Tool.h"
#include "stack/AdapterChoice.h"
#include "stack/CommandLine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

bool AsksForTextOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version") {
            return true;
        }
    }
    return false;
}

// Prints help, version or a command-line error; -1 when the tool is to run.
int Answer(const zv::CommandLine& commandLine) {
    switch (commandLine.outcome) {
        case zv::CommandLine::Outcome::Help:
            std::fputs(qPrintable(commandLine.text), stdout);
            return 0;
        case zv::CommandLine::Outcome::Version:
            // "PROGRAM (PACKAGE) VERSION", as GNU programs say it (and the manual page reads it).
            std::printf("zv3840-eval (%s) %s\n", qPrintable(zv::kDescription),
                        qPrintable(QApplication::applicationVersion()));
            return 0;
        case zv::CommandLine::Outcome::Error:
            std::fprintf(stderr, "zv3840-eval: %s\nTry zv3840-eval --help.\n",
                         qPrintable(commandLine.text));
            return 2;
        case zv::CommandLine::Outcome::Run:
            break;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(zv::kProductName);
    QCoreApplication::setApplicationVersion(zv::RevisionText().mid(8));
    if (AsksForTextOnly(argc, argv)) {
        // Help and version need no display.
        QCoreApplication core(argc, argv);
        return std::max(0, Answer(zv::ParseCommandLine(QCoreApplication::arguments())));
    }

    // Checked before any window system is touched: a mistake prints on stderr, display or not.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (const zv::CommandLine early = zv::ParseCommandLine(zv::WithoutToolkitOptions(arguments));
        early.outcome == zv::CommandLine::Outcome::Error) {
        return Answer(early);
    }

    // A GTK platform theme (a GNOME desktop's own) starts GTK, whose accessibility bridge would
    // register this process a second time: an empty application that screen readers and
    // automation find first. Qt's bridge serves every window of the tool, file dialogs included.
    if (!qEnvironmentVariableIsSet("NO_AT_BRIDGE")) {
        qputenv("NO_AT_BRIDGE", "1");
    }
    QApplication app(argc, argv);
    // Every window's icon, and the menu entry the desktop matches the windows with.
    QApplication::setWindowIcon(zv::ProgramIconSet());
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zv3840.eval"));
    const zv::CommandLine commandLine = zv::ParseCommandLine(QApplication::arguments());
    if (const int code = Answer(commandLine); code >= 0) {
        return code;
    }

    // The simulation state is read here, before the trace file is opened (and truncated).
    auto adapters = std::make_unique<zv::AdapterChoice>(commandLine.options);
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

    zv::Tool tool(std::move(adapters), trace.isOpen() ? &trace : nullptr);
    return tool.Run();
}

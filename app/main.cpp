#include "app/AboutBox.h"
#include "app/ProgramIcon.h"
#include "app/Tool.h"
#include "io/SystemNames.h"
#include "link/StopSignals.h"
#include "stack/AdapterChoice.h"
#include "stack/CommandLine.h"
#include "stack/TraceFile.h"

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
    // File names as the system has them: a name that is not UTF-8 still opens.
    const QStringList arguments = zv::io::ArgumentsFromSystem(argc, argv);
    if (AsksForTextOnly(argc, argv)) {
        // Help and version need no display.
        QCoreApplication core(argc, argv);
        return std::max(0, Answer(zv::ParseCommandLine(arguments)));
    }

    // Everything that can be refused is refused here, before any window system is touched, so
    // that a mistake prints on stderr with exit status 2, display or not.
    const zv::CommandLine commandLine = zv::ParseCommandLine(zv::WithoutToolkitOptions(arguments));
    if (const int code = Answer(commandLine); code >= 0) {
        return code;
    }
    // The simulation state is read (and locked) here, before the trace file is opened (and
    // emptied). A state file in use by another program is the start-up's message, as a busy
    // port is.
    auto adapters = std::make_unique<zv::AdapterChoice>(commandLine.options);
    if (const QString problem = adapters->OptionsProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "zv3840-eval: %s\n", qPrintable(problem));
        return 2;
    }
    QFile trace;
    if (!commandLine.options.traceFile.isEmpty()) {
        QString error;
        if (!zv::OpenTraceFile(commandLine.options.traceFile, &trace, &error)) {
            std::fprintf(stderr, "zv3840-eval: %s\n", qPrintable(error));
            return 2;
        }
    }
    // SIGINT, SIGTERM and SIGHUP close the window as its close box does, never inside the
    // programming pulse.
    QString error;
    if (!zv::stop::InstallHandlers(&error)) {
        std::fprintf(stderr, "zv3840-eval: signals cannot be caught: %s\n", qPrintable(error));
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
    zv::Tool tool(std::move(adapters), trace.isOpen() ? &trace : nullptr);
    return tool.Run();
}

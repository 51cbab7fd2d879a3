#include "cli/Cli.h"
#include "io/SystemNames.h"
#include "link/StopSignals.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>
#include <cstdio>

int main(int argc, char** argv) {
    // No event loop ever runs: the waits sleep, and nothing else needs one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zv3840"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZV_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    zv::cli::Environment environment;
    environment.out = &out;
    environment.err = &err;
    environment.in = &in;
    environment.adapterVariable = qEnvironmentVariable("ZV3840_ADAPTER");
    environment.keyVariable = qEnvironmentVariable("ZV3840_KEY");
    environment.errIsTerminal = isatty(fileno(stderr)) == 1;
    // The first Ctrl-C, SIGTERM or SIGHUP stops the run at its next wait, with the pulse switched
    // off; a second one ends the program at once, but never inside a programming pulse.
    QString error;
    if (!zv::stop::InstallHandlers(&error)) {
        err << "zv3840: signals cannot be caught: " << error << Qt::endl;
    }
    environment.stop = zv::stop::Requested();
    // File names as the system has them: a name that is not UTF-8 still opens.
    return zv::cli::Run(zv::io::ArgumentsFromSystem(argc, argv), environment);
}

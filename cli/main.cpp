#include "cli/Cli.h"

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
    zv::cli::Environment environment;
    environment.out = &out;
    environment.err = &err;
    environment.adapterVariable = qEnvironmentVariable("ZV3840_ADAPTER");
    environment.errIsTerminal = isatty(fileno(stderr)) == 1;
    return zv::cli::Run(QCoreApplication::arguments(), environment);
}

#include "cli/Cli.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// The first Ctrl-C stops the run at its next wait, with the pulse switched off; a second one
// ends the program at once.
void RequestStop(int signal) {
    if (stopRequested != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    stopRequested = 1;
}

}  // namespace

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
    environment.stop = &stopRequested;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    return zv::cli::Run(QCoreApplication::arguments(), environment);
}

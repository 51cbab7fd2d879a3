// zv3840-serial-emu: emulated zv3840 devices behind a pseudo-terminal, for trying the serial bus
// master without hardware. Prints the path of the port to open, then serves until killed.
#include "sim/Simulation.h"
#include "sim/StateFile.h"
#include "tools/PseudoTerminal.h"
#include "tools/SerialEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// max, when given, is part of the range: a value beyond it is refused, never cut to fit.
bool CountOption(const QCommandLineParser& parser, const QString& name, long min, long* value,
                 std::optional<long> max = std::nullopt) {
    // An option that is not given leaves *value at the caller's default and succeeds.
    if (!parser.isSet(name)) {
        return true;
    }
    bool ok = false;
    *value = parser.value(name).toLong(&ok);
    // toLong clears ok for text that is not a number and for values that overflow long, so both
    // get the range message.
    if (!ok || *value < min || (max && *value > *max)) {
        if (max) {
            std::fprintf(stderr, "zv3840-serial-emu: --%s needs a number from %ld to %ld\n",
                         qPrintable(name), min, *max);
        } else {
            std::fprintf(stderr, "zv3840-serial-emu: --%s needs a number of at least %ld\n",
                         qPrintable(name), min);
        }
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zv3840-serial-emu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZV_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulated zv3840 devices on a pseudo-terminal. Prints the port to open, e.g.\n"
        "  zv3840-eval --adapter serial:/dev/pts/5,pulse=none"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("devices"),
         QStringLiteral("Number of devices on the bus (default: as many as the state file holds, "
                        "at least 1)."),
         QStringLiteral("N")},
        {QStringLiteral("state"),
         QStringLiteral("JSON file holding the devices; loaded at start, saved on every change."),
         QStringLiteral("FILE")},
        {QStringLiteral("auto-pulse"),
         QStringLiteral("Give the devices a programming pulse between any two round trips "
                        "(a pseudo-terminal carries no modem lines).")},
        {QStringLiteral("latency"),
         QStringLiteral("Hold every answer MS milliseconds, as a USB serial adapter's latency "
                        "timer does (default 0)."),
         QStringLiteral("MS")},
        {QStringLiteral("mute-after"), QStringLiteral("Fault: stop answering after N characters."),
         QStringLiteral("N")},
        {QStringLiteral("exit-after"),
         QStringLiteral("Fault: close the port and exit after N characters."), QStringLiteral("N")},
        {QStringLiteral("garble"),
         QStringLiteral("Fault: answer character N (from 1) with an impossible echo."),
         QStringLiteral("N")},
    });
    // process handles --help and --version, and exits with a message on an unknown option, before
    // any of the code below runs.
    parser.process(app);

    zv::tools::EmulatorOptions options;
    options.autoPulse = parser.isSet(QStringLiteral("auto-pulse"));
    // kDevicesAsSaved holds while --devices is absent, so the state file decides the count.
    long devices = zv::sim::SimOptions::kDevicesAsSaved;
    long latency = 0;
    // The minimums are 1 device, 0 ms of latency, 0 for the mute and exit counts, and 1 for
    // garble, because characters are counted from 1. The || chain stops at the first bad option,
    // which has already printed its message.
    if (!CountOption(parser, QStringLiteral("devices"), 1, &devices, zv::sim::kMaxDevices) ||
        !CountOption(parser, QStringLiteral("latency"), 0, &latency) ||
        !CountOption(parser, QStringLiteral("mute-after"), 0, &options.muteAfter) ||
        !CountOption(parser, QStringLiteral("exit-after"), 0, &options.exitAfter) ||
        !CountOption(parser, QStringLiteral("garble"), 1, &options.garbleAt)) {
        return 2;
    }
    // Bounding latency at 1000 keeps the cast to int below within range.
    if (latency > 1000) {
        std::fprintf(stderr, "zv3840-serial-emu: --latency is at most 1000 ms\n");
        return 2;
    }
    options.latencyMs = static_cast<int>(latency);

    zv::sim::SimOptions simOptions;
    simOptions.devices = static_cast<int>(devices);
    // An absent --state gives an empty path.
    simOptions.stateFile = parser.value(QStringLiteral("state"));
    QString error;
    std::unique_ptr<zv::sim::Simulation> simulation =
        zv::sim::Simulation::Create(simOptions, &error);
    // Every setup failure exits with 2, as bad options do; the exit code is 0 only after serving
    // ends.
    if (simulation == nullptr) {
        std::fprintf(stderr, "zv3840-serial-emu: %s\n", qPrintable(error));
        return 2;
    }
    std::unique_ptr<zv::tools::PseudoTerminal> pty = zv::tools::PseudoTerminal::Open(&error);
    if (pty == nullptr) {
        std::fprintf(stderr, "zv3840-serial-emu: no pseudo-terminal: %s\n", qPrintable(error));
        return 2;
    }

    // Only the slave path goes to stdout, flushed at once, so a program reading this output
    // through a pipe gets it before the emulator blocks in Run.
    std::printf("%s\n", qPrintable(pty->slavePath()));
    std::fflush(stdout);

    // The emulator holds the pseudo-terminal and the bus by reference; both are locals created
    // earlier in main, so they outlive it.
    zv::tools::SerialEmulator emulator(*pty, simulation->bus(), options);
    // Run returns only when serving ends: on a hang-up, on a failed write, or once --exit-after
    // has closed the port.
    emulator.Run();
    return 0;
}

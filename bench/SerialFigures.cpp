/*
 * Runs four read commands and a 20-device bus search over the serial bus master, at answer
 * latencies of 0, 4 and 16 ms, through SerialLink. Each repetition of a page command builds a
 * fresh PageRig with that latency. The wall times and requested waits are averaged, and their
 * ratio is checked for read_otp. The search runs on its own simulation with a virtual clock and is
 * timed by the wall clock. An exception or reported problem becomes a Failure for that run, and
 * its figures are not printed.
 */
#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/PageFigures.h"
#include "bench/PageRig.h"
#include "bench/Report.h"
#include "bench/SerialLink.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/RecordingMessages.h"

#include <array>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>

namespace zv::bench {

namespace {

constexpr std::array<int, 3> kLatenciesMs = {0, 4, 16};
constexpr int kSearchDevices = 20;

// Read OTP must stay near its waits even where every answer is held (4 and 16 ms).
std::optional<Target> RatioTarget(const QString& command, int latencyMs) {
    // Only read_otp at 4 and 16 ms gets a limit; every other command, and every command at 0 ms,
    // is only reported.
    if (command != QStringLiteral("read_otp")) {
        return std::nullopt;
    }
    if (latencyMs == 4) {
        return AtMost(1.03);
    }
    if (latencyMs == 16) {
        return AtMost(1.10);
    }
    return std::nullopt;
}

void PageCommandsOverSerial(Clock& clock, int latencyMs, bool quick, Report& report) {
    const QString prefix = QStringLiteral("serial_%1ms.").arg(latencyMs);
    for (const PageCommand& command : PageCommands()) {
        // Only these four commands run over serial; the other page commands are skipped here.
        if (command.name != QStringLiteral("read_otp") &&
            command.name != QStringLiteral("read_eeprom") &&
            command.name != QStringLiteral("read_status") &&
            command.name != QStringLiteral("auth")) {
            continue;
        }
        // The command's own repeats and quickRepeats are not used here: three runs, or one with
        // --quick.
        const int repeats = quick ? 1 : 3;
        const QString name = prefix + command.name;
        Span total;
        bool ok = true;
        // The loop stops at the first failed repetition, and the figures below are then skipped
        // for this command.
        for (int i = 0; i < repeats && ok; ++i) {
            try {
                PageRig rig(clock, latencyMs);
                Span one;
                if (const std::optional<QString> problem = command.run(rig, one)) {
                    report.Failure(name, *problem);
                    ok = false;
                }
                total += one;
            } catch (const std::exception& e) {
                report.Failure(name, QString::fromUtf8(e.what()));
                ok = false;
            }
        }
        if (!ok) {
            continue;
        }
        report.Figure(name + QStringLiteral(".wall"), total.wall / repeats, QStringLiteral("s"), 4);
        report.Figure(name + QStringLiteral(".waits"), total.waits / repeats, QStringLiteral("s"),
                      4);
        // The ratio of the sums equals the ratio of the averages: for example, 3.09 s of wall time
        // over 3.00 s of waits gives 1.03, just meeting the 4 ms limit.
        report.Figure(name + QStringLiteral(".ratio"), total.wall / total.waits,
                      QStringLiteral("x"), 4, RatioTarget(command.name, latencyMs));
    }
}

void SearchOverSerial(int latencyMs, Report& report) {
    const QString name = QStringLiteral("serial_%1ms.search_%2").arg(latencyMs).arg(kSearchDevices);
    sim::SimOptions options;
    options.devices = kSearchDevices;
    QString error;
    const std::unique_ptr<sim::Simulation> simulation = sim::Simulation::Create(options, &error);
    if (!simulation) {
        report.Failure(name, QStringLiteral("simulation: ") + error);
        return;
    }
    try {
        SerialLink serial(simulation->bus(), latencyMs);
        VirtualClock clock;  // the search makes no waits
        testing::RecordingMessages messages;
        BusStack stack(clock, messages, serial.adapter());
        if (QString problem; !stack.OpenAdapter(&problem)) {
            throw std::runtime_error("serial port: " + problem.toStdString());
        }
        const double start = WallSeconds();
        const std::vector<RomId> found = SearchBus(stack.link());
        const double seconds = WallSeconds() - start;
        const std::set<RomId> distinct(found.begin(), found.end());
        // The search must return exactly kSearchDevices IDs, none repeated.
        if (found.size() != kSearchDevices || distinct.size() != found.size()) {
            report.Failure(name, QStringLiteral("found %1 IDs (%2 distinct) of %3 devices")
                                     .arg(found.size())
                                     .arg(distinct.size())
                                     .arg(kSearchDevices));
            return;
        }
        report.Figure(name + QStringLiteral(".total"), seconds, QStringLiteral("s"), 3,
                      latencyMs == 4 ? std::optional<Target>(Below(7.0)) : std::nullopt);
        report.Figure(name + QStringLiteral(".per_device"), seconds / kSearchDevices * 1e3,
                      QStringLiteral("ms"), 2);
    } catch (const std::exception& e) {
        report.Failure(name, QString::fromUtf8(e.what()));
    }
}

}  // namespace

// Latencies run in increasing order, and each runs the page commands before the search.
void RunSerialFigures(Clock& clock, bool quick, Report& report) {
    for (const int latencyMs : kLatenciesMs) {
        PageCommandsOverSerial(clock, latencyMs, quick, report);
        SearchOverSerial(latencyMs, report);
    }
}

}  // namespace zv::bench

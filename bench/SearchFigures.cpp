/*
 * Times a full bus search on simulated buses of 10, 100, 1000 and 10000 devices. Each size gets
 * its own simulation, virtual clock and bus stack. It reports the total wall time and the time per
 * device. A size fails if its search does not return exactly one distinct ID per device, or if it
 * shows a message box; that size then adds no per-device time. Finally, the growth in per-device
 * time from 1000 to 10000 devices is reported against a limit of 2x.
 */
#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/RecordingMessages.h"

#include <algorithm>
#include <array>
#include <set>

namespace zv::bench {

void RunSearchFigures(Report& report) {
    constexpr std::array<int, 4> kDeviceCounts = {10, 100, 1000, 10000};
    // A zero entry marks a size that failed or was skipped, so the growth figure below needs both
    // the 1000 and 10000 runs to succeed.
    std::array<double, kDeviceCounts.size()> perDeviceUs{};
    for (std::size_t i = 0; i < kDeviceCounts.size(); ++i) {
        const int count = kDeviceCounts[i];
        const QString name = QStringLiteral("search_%1").arg(count);
        sim::SimOptions options;
        options.devices = count;
        QString error;
        const std::unique_ptr<sim::Simulation> simulation =
            sim::Simulation::Create(options, &error);
        if (!simulation) {
            report.Failure(name, QStringLiteral("simulation: ") + error);
            continue;
        }
        VirtualClock clock;
        testing::RecordingMessages messages;
        BusStack stack(clock, messages, simulation->adapter());
        if (!stack.OpenAdapter(&error)) {
            report.Failure(name, QStringLiteral("simulation: ") + error);
            continue;
        }

        const double start = WallSeconds();
        const std::vector<RomId> found = SearchBus(stack.link());
        const double seconds = WallSeconds() - start;

        const std::set<RomId> distinct(found.begin(), found.end());
        // Both checks are needed: a result with one ID repeated and one missing has the right
        // length, and only the distinct count catches it; a repeat on top of all devices is caught
        // by the size comparison.
        if (static_cast<int>(distinct.size()) != count || found.size() != distinct.size()) {
            report.Failure(name, QStringLiteral("found %1 IDs (%2 distinct) of %3 devices")
                                     .arg(found.size())
                                     .arg(distinct.size())
                                     .arg(count));
            continue;
        }
        if (!messages.shown.empty()) {
            report.Failure(name, QStringLiteral("message box: ") + messages.texts().join(' '));
            continue;
        }
        // For example, 0.5 s over 1000 devices gives 500 us per device.
        perDeviceUs[i] = seconds / count * 1e6;
        report.Figure(name + QStringLiteral(".total"), seconds, QStringLiteral("s"), 4,
                      count == 10000 ? std::optional<Target>(Below(2.0)) : std::nullopt);
        report.Figure(name + QStringLiteral(".per_device"), perDeviceUs[i], QStringLiteral("us"),
                      2);
    }
    // Linear: the time per device stays the same as the bus grows tenfold.
    if (perDeviceUs[2] > 0.0 && perDeviceUs[3] > 0.0) {
        report.Figure(QStringLiteral("search.per_device_growth_1000_to_10000"),
                      perDeviceUs[3] / perDeviceUs[2], QStringLiteral("x"), 3, AtMost(2.0));
    }
}

}  // namespace zv::bench

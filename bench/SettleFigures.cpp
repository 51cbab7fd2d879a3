#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"
#include "link/Adapter.h"
#include "link/Bus.h"
#include "sim/Simulation.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace zv::bench {

void RunSettleFigures(Clock& clock, bool quick, Report& report) {
    struct Case {
        double seconds;
        int samples;
        int quickSamples;
        const char* name;
    };
    constexpr std::array<Case, 3> kCases = {{
        {0.002, 200, 40, "settle_0.002"},
        {0.01, 100, 20, "settle_0.01"},
        {0.07, 30, 6, "settle_0.07"},
    }};

    QString error;
    const std::unique_ptr<sim::Simulation> simulation =
        sim::Simulation::Create(sim::SimOptions{}, &error);
    if (!simulation || !OpenFirstFreeDevice(simulation->adapter())) {
        report.Failure(QStringLiteral("settle"), QStringLiteral("simulation: ") + error);
        return;
    }
    Bus bus(simulation->adapter(), clock);

    double wallTotal = 0.0;
    double cpuTotal = 0.0;
    for (const Case& c : kCases) {
        const int samples = quick ? c.quickSamples : c.samples;
        std::vector<double> overshootMs;
        overshootMs.reserve(static_cast<std::size_t>(samples));
        const double cpu0 = CpuSeconds();
        const double wall0 = WallSeconds();
        for (int i = 0; i < samples; ++i) {
            const double start = WallSeconds();
            bus.SettleDelay(c.seconds);
            overshootMs.push_back((WallSeconds() - start - c.seconds) * 1e3);
        }
        wallTotal += WallSeconds() - wall0;
        cpuTotal += CpuSeconds() - cpu0;

        const QString name = QLatin1String(c.name);
        const long early = std::count_if(overshootMs.begin(), overshootMs.end(),
                                         [](double ms) { return ms < 0.0; });
        report.Figure(name + QStringLiteral(".samples"), samples, QStringLiteral("count"), 0);
        report.Figure(name + QStringLiteral(".median"), Quantile(overshootMs, 0.5),
                      QStringLiteral("ms"), 3);
        report.Figure(name + QStringLiteral(".p99"), Quantile(overshootMs, 0.99),
                      QStringLiteral("ms"), 3, Below(1.0));
        report.Figure(name + QStringLiteral(".max"), Quantile(overshootMs, 1.0),
                      QStringLiteral("ms"), 3);
        // A wait is a minimum: ending early would break the protocol.
        report.Figure(name + QStringLiteral(".early"), static_cast<double>(early),
                      QStringLiteral("count"), 0, AtMost(0));
    }
    report.Figure(QStringLiteral("settle.cpu_per_wall"), cpuTotal / wallTotal,
                  QStringLiteral("s/s"), 4, AtMost(0.02));
}

}  // namespace zv::bench

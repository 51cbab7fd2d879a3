/*
 * Measures how closely Bus::SettleDelay keeps to requested waits of 2, 10 and 70 ms on a simulated
 * device. It compares this with a plain absolute-deadline sleep run under the same load. Each
 * sample records the overshoot in milliseconds and the CPU time spent. The report gives the
 * median, p99 and maximum overshoot, the number of early endings, and CPU per wall second.
 * RunBaselineTick separately measures the worst scheduling delay of a 5 ms sleep loop.
 */
#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"
#include "link/Adapter.h"
#include "link/Bus.h"
#include "sim/Simulation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <vector>

namespace zv::bench {

namespace {

// Sleeps until the monotonic time `at` with no event loop: the best this machine allows.
void SleepUntil(double at) {
    timespec ts{};
    // Splits seconds into whole seconds and nanoseconds: 12.25 s gives tv_sec 12 and tv_nsec
    // 250000000; a rounding result of a full second is carried into tv_sec.
    ts.tv_sec = static_cast<time_t>(at);
    ts.tv_nsec = static_cast<long>((at - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1'000'000'000L) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1'000'000'000L;
    }
    // With an absolute deadline, a sleep cut short by a signal resumes toward the same time
    // instead of restarting its full length.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void Overshoot(Report& report, const QString& name, const std::vector<double>& ms,
               bool withTarget) {
    // Only the p99 overshoot can carry a target, below 1 ms, and only for SettleDelay.
    report.Figure(name + QStringLiteral(".median"), Quantile(ms, 0.5), QStringLiteral("ms"), 3);
    report.Figure(name + QStringLiteral(".p99"), Quantile(ms, 0.99), QStringLiteral("ms"), 3,
                  withTarget ? std::optional<Target>(Below(1.0)) : std::nullopt);
    report.Figure(name + QStringLiteral(".max"), Quantile(ms, 1.0), QStringLiteral("ms"), 3);
}

}  // namespace

void RunSettleFigures(Clock& clock, bool quick, Report& report) {
    struct Case {
        double seconds;
        int samples;
        int quickSamples;
        const char* name;
    };
    constexpr std::array<Case, 3> kCases = {{
        {0.002, 200, 40, "0.002"},
        {0.01, 100, 20, "0.01"},
        {0.07, 30, 6, "0.07"},
    }};

    QString error;
    const std::unique_ptr<sim::Simulation> simulation =
        sim::Simulation::Create(sim::SimOptions{}, &error);
    // One opened device is needed for the whole run; otherwise a single settle failure covers all
    // three cases.
    if (!simulation || !OpenFirstFreeDevice(simulation->adapter())) {
        report.Failure(QStringLiteral("settle"), QStringLiteral("simulation: ") + error);
        return;
    }
    Bus bus(simulation->adapter(), clock);

    for (const Case& c : kCases) {
        const int samples = quick ? c.quickSamples : c.samples;
        std::vector<double> settleMs;
        std::vector<double> plainMs;
        Span settle;
        Span plain;
        for (int i = 0; i < samples; ++i) {
            // SettleDelay and a plain sleep take turns, so both see the same load.
            double cpu0 = CpuSeconds();
            const double start = WallSeconds();
            bus.SettleDelay(c.seconds);
            const double end = WallSeconds();
            settle.cpu += CpuSeconds() - cpu0;
            settle.wall += end - start;
            // The overshoot is elapsed time minus requested time: a 2 ms wait that took 2.3 ms
            // records 0.3, and a negative value means it ended early.
            settleMs.push_back((end - start - c.seconds) * 1e3);

            cpu0 = CpuSeconds();
            const double plainStart = WallSeconds();
            SleepUntil(plainStart + c.seconds);
            const double plainEnd = WallSeconds();
            plain.cpu += CpuSeconds() - cpu0;
            plain.wall += plainEnd - plainStart;
            plainMs.push_back((plainEnd - plainStart - c.seconds) * 1e3);
        }
        const QString name = QStringLiteral("settle_") + QLatin1String(c.name);
        // Counts the samples that ended before the requested time; the AtMost(0) target below
        // demands none.
        const long early =
            std::count_if(settleMs.begin(), settleMs.end(), [](double ms) { return ms < 0.0; });
        report.Figure(name + QStringLiteral(".samples"), samples, QStringLiteral("count"), 0);
        Overshoot(report, name, settleMs, true);
        // A wait is a minimum: ending early would break the protocol.
        report.Figure(name + QStringLiteral(".early"), static_cast<double>(early),
                      QStringLiteral("count"), 0, AtMost(0));
        report.Figure(name + QStringLiteral(".cpu_per_wall"), settle.cpu / settle.wall,
                      QStringLiteral("s/s"), 4);
        const QString baseline = QStringLiteral("baseline.sleep_") + QLatin1String(c.name);
        Overshoot(report, baseline, plainMs, false);
        report.Figure(baseline + QStringLiteral(".cpu_per_wall"), plain.cpu / plain.wall,
                      QStringLiteral("s/s"), 4);
    }
}

void RunBaselineTick(bool quick, Report& report) {
    // A 5 ms tick on absolute deadlines with no event loop: its largest delay is the longest
    // the machine kept this process from running.
    constexpr double kPeriod = 0.005;
    const int ticks = quick ? 200 : 1000;
    // Deadlines advance from the start in exact periods, so one late wake does not push the later
    // ticks back.
    double next = WallSeconds();
    double last = next;
    double maxGap = 0.0;
    for (int i = 0; i < ticks; ++i) {
        next += kPeriod;
        SleepUntil(next);
        const double now = WallSeconds();
        // This is the gap between consecutive wakes; with no delay it is one period, 5 ms.
        maxGap = std::max(maxGap, now - last);
        last = now;
    }
    // A largest gap of 7.2 ms reports 2.2 ms of delay; the max with zero keeps a gap shorter than
    // a period from showing as negative.
    report.Figure(QStringLiteral("baseline.tick_5ms.max_delay"),
                  std::max(0.0, (maxGap - kPeriod) * 1e3), QStringLiteral("ms"), 3);
}

}  // namespace zv::bench

/*
 * Measures how late this process wakes from sleeps to absolute monotonic deadlines. For three
 * sleep lengths it reports the median, 99th-percentile and largest overshoot in milliseconds, and
 * then the worst delay of a 5 ms tick. Quick mode takes fewer samples.
 */
#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <vector>

namespace zv::bench {

namespace {

// Splits seconds into whole seconds and nanoseconds: 2.5 gives 2 s and 500000000 ns. The carry
// keeps tv_nsec below one second if rounding reaches 1e9.
timespec ToTimespec(double seconds) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1'000'000'000L) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1'000'000'000L;
    }
    return ts;
}

// Sleeps until the monotonic time `at`, whatever signals arrive.
void SleepUntil(double at) {
    const timespec ts = ToTimespec(at);
    // clock_nanosleep returns the error number instead of setting errno; because the deadline is
    // absolute, a retry after EINTR does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

void RunBaselineFigures(bool quick, Report& report) {
    struct Case {
        double seconds;
        int samples;
        int quickSamples;
        const char* name;
    };
    constexpr std::array<Case, 3> kCases = {{
        {0.002, 200, 40, "baseline.sleep_0.002"},
        {0.01, 100, 20, "baseline.sleep_0.01"},
        {0.07, 30, 6, "baseline.sleep_0.07"},
    }};
    for (const Case& c : kCases) {
        const int samples = quick ? c.quickSamples : c.samples;
        std::vector<double> overshootMs;
        for (int i = 0; i < samples; ++i) {
            const double start = WallSeconds();
            SleepUntil(start + c.seconds);
            // A 0.002 s sleep that takes 0.0021 s records 0.1 ms.
            overshootMs.push_back((WallSeconds() - start - c.seconds) * 1e3);
        }
        const QString name = QLatin1String(c.name);
        report.Figure(name + QStringLiteral(".median"), Quantile(overshootMs, 0.5),
                      QStringLiteral("ms"), 3);
        report.Figure(name + QStringLiteral(".p99"), Quantile(overshootMs, 0.99),
                      QStringLiteral("ms"), 3);
        report.Figure(name + QStringLiteral(".max"), Quantile(overshootMs, 1.0),
                      QStringLiteral("ms"), 3);
    }

    // A 5 ms tick on absolute deadlines: its largest gap is the longest the machine kept this
    // process from running.
    constexpr double kPeriod = 0.005;
    const int ticks = quick ? 200 : 1000;
    double next = WallSeconds();
    double last = next;
    double maxGap = 0.0;
    for (int i = 0; i < ticks; ++i) {
        // Each deadline follows the previous deadline, not the wake time, so late wakes do not add
        // up to drift.
        next += kPeriod;
        SleepUntil(next);
        const double now = WallSeconds();
        maxGap = std::max(maxGap, now - last);
        last = now;
    }
    // Subtracting the period leaves the delay beyond one tick: a largest gap of 7.5 ms reports 2.5
    // ms, and the result never goes below zero.
    report.Figure(QStringLiteral("baseline.tick_5ms.max_delay"),
                  std::max(0.0, (maxGap - kPeriod) * 1e3), QStringLiteral("ms"), 3);
}

}  // namespace zv::bench

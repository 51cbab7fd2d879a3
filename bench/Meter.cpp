/*
 * Measuring tools for the benchmarks: monotonic and process-CPU clocks, a clock wrapper that sums
 * requested waits and the wall time spent in them, and per-run spans made by differencing that
 * wrapper's counters around an action. RepeatAndReport adds spans over repetitions and turns the
 * totals into per-run figures with targets. The /proc readers give load and resident memory,
 * negative when unreadable.
 */
#include "bench/Meter.h"

#include "bench/Report.h"

#include <QFile>

#include <algorithm>
#include <ctime>

namespace zv::bench {

namespace {
// clock_gettime's result is unchecked; ts starts zeroed, so a failure reads as 0 s.
double Seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

double WallSeconds() {
    return Seconds(CLOCK_MONOTONIC);
}

double CpuSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

void CountingClock::Wait(double seconds) {
    // Non-positive waits add nothing to the requested time but still count as waits and still
    // reach the inner clock.
    if (seconds > 0.0) {
        requested_ += seconds;
    }
    ++waits_;
    const double start = WallSeconds();
    inner_.Wait(seconds);
    const double spent = WallSeconds() - start;
    inside_ += spent;
    // Overshoot of this wait alone: a Wait(0.01) that takes 0.0123 s gives 2.3 ms; a negative
    // request is measured against 0.
    maxOvershoot_ = std::max(maxOvershoot_, spent - std::max(seconds, 0.0));
}

// Like Wait, except that a hold's lateness is not counted toward maxOvershoot.
void CountingClock::Hold(double seconds) {
    if (seconds > 0.0) {
        requested_ += seconds;
    }
    ++waits_;
    const double start = WallSeconds();
    inner_.Hold(seconds);
    inside_ += WallSeconds() - start;
}

Span& Span::operator+=(const Span& other) {
    wall += other.wall;
    waits += other.waits;
    requested += other.requested;
    cpu += other.cpu;
    inside += other.inside;
    // The longest single overshoot is kept rather than summed.
    maxOvershoot = std::max(maxOvershoot, other.maxOvershoot);
    count += other.count;
    return *this;
}

Span Measure(CountingClock& clock, const std::function<void()>& action) {
    // Overshoot is cleared so the span's maximum belongs to this action alone; the other counters
    // are read before and after and subtracted.
    clock.ClearMaxOvershoot();
    const double waits0 = clock.requested();
    const double inside0 = clock.inside();
    const long count0 = clock.waits();
    const double cpu0 = CpuSeconds();
    const double wall0 = WallSeconds();
    action();
    Span span;
    span.wall = WallSeconds() - wall0;
    span.cpu = CpuSeconds() - cpu0;
    span.waits = clock.requested() - waits0;
    // Both start from the clock's own sum of requested seconds.
    span.requested = span.waits;
    span.inside = clock.inside() - inside0;
    span.count = clock.waits() - count0;
    span.maxOvershoot = clock.maxOvershoot();
    return span;
}

double LoadAverage() {
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1.0;
    }
    bool ok = false;
    // The first space-separated field of /proc/loadavg is the 1-minute average.
    const double load = loadavg.readAll().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1.0;
}

double ResidentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1.0;
    }
    // /proc files report no size, so read them whole rather than asking atEnd().
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:")) {
            // "VmRSS:	   51234 kB"
            const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
            bool ok = false;
            const double kb = parts.value(0).toDouble(&ok);
            // kB to MB by 1024: 51234 kB gives about 50.03.
            return ok ? kb / 1024.0 : -1.0;
        }
    }
    return -1.0;
}

void RepeatAndReport(const QString& name, int repeats, Report& report,
                     const std::function<bool(Span&)>& once) {
    if (repeats == 0) {
        report.Note(name + QStringLiteral(" left out by --quick; --only ") + name +
                    QStringLiteral(" runs it"));
        return;
    }
    Span total;
    for (int i = 0; i < repeats; ++i) {
        Span one;
        // The first failed run ends the whole command with no figures; reporting the failure
        // itself is left to `once`.
        if (!once(one)) {
            return;
        }
        total += one;
    }
    const QString& n = name;
    report.Figure(n + QStringLiteral(".runs"), repeats, QStringLiteral("count"), 0);
    report.Figure(n + QStringLiteral(".wall"), total.wall / repeats, QStringLiteral("s"), 4);
    report.Figure(n + QStringLiteral(".waits"), total.waits / repeats, QStringLiteral("s"), 4);
    // Total wall over total waits: 2.02 s of wall for 2.00 s of waits gives 1.01, right at the
    // limit.
    report.Figure(n + QStringLiteral(".ratio"), total.wall / total.waits, QStringLiteral("x"), 4,
                  AtMost(1.01));
    report.Figure(n + QStringLiteral(".cpu_per_wall"), total.cpu / total.wall,
                  QStringLiteral("s/s"), 4, AtMost(0.02));
    // Where the excess goes: late wake-ups inside the waits, or the command's own work.
    if (total.count > 0) {
        // Mean lateness per wait in ms: 0.05 s spent beyond 2.00 s requested, over 100 waits,
        // gives 0.5 ms.
        report.Figure(n + QStringLiteral(".wait_overshoot_mean"),
                      (total.inside - total.requested) / static_cast<double>(total.count) * 1e3,
                      QStringLiteral("ms"), 3);
    }
    report.Figure(n + QStringLiteral(".wait_overshoot_max"), total.maxOvershoot * 1e3,
                  QStringLiteral("ms"), 3);
    // Per run, the wall time not spent inside any wait.
    report.Figure(n + QStringLiteral(".outside_waits"), (total.wall - total.inside) / repeats,
                  QStringLiteral("s"), 4);
}

}  // namespace zv::bench

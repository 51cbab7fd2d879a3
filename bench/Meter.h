#pragma once

#include "link/Clock.h"

#include <QString>

#include <functional>

namespace zv::bench {

// Seconds on the monotonic clock and CPU seconds of the whole process.
double WallSeconds();
double CpuSeconds();

// Forwards to the program's clock and sums the waits the commands ask for, so wall time can be
// set against the time the protocol requires.
class CountingClock final : public Clock {
public:
    explicit CountingClock(Clock& inner) : inner_(inner) {}

    double Now() const override { return inner_.Now(); }
    void Wait(double seconds) override;
    void Hold(double seconds) override;

    double requested() const { return requested_; }
    long waits() const { return waits_; }
    // Wall seconds spent inside the waits, and the longest overshoot of one wait: what is
    // left of the wall time is the command's own work.
    double inside() const { return inside_; }
    double maxOvershoot() const { return maxOvershoot_; }
    void ClearMaxOvershoot() { maxOvershoot_ = 0.0; }

private:
    Clock& inner_;
    double requested_ = 0.0;
    long waits_ = 0;
    double inside_ = 0.0;
    double maxOvershoot_ = 0.0;
};

// One measured stretch: wall time, requested waits and CPU time. Adds up over repetitions.
struct Span {
    double wall = 0.0;
    double waits = 0.0;      // as the protocol log shows them (PageRig), else as requested
    double requested = 0.0;  // of the clock: display pacing asks for less when it falls behind
    double cpu = 0.0;
    double inside = 0.0;        // wall time inside the waits
    double maxOvershoot = 0.0;  // of one wait
    long count = 0;             // waits

    Span& operator+=(const Span& other);
};

// Runs the action and measures it; the waits are those `clock` saw meanwhile.
Span Measure(CountingClock& clock, const std::function<void()>& action);

class Report;

// Runs a command `repeats` times through `once` (false: the run failed, and so the figures are
// left out) and reports its figures: runs, wall, waits, the ratio and CPU against their targets,
// and where the excess goes. With repeats 0 (left out by --quick) it says so instead.
void RepeatAndReport(const QString& name, int repeats, Report& report,
                     const std::function<bool(Span&)>& once);

// The 1-minute load average (/proc/loadavg), or a negative value when it cannot be read.
double LoadAverage();

// Resident memory of this process in MB (VmRSS), or a negative value when it cannot be read.
double ResidentMegabytes();

}  // namespace zv::bench

#pragma once

#include "link/Clock.h"

#include <functional>

namespace zv::bench {

// Forwards to the program's clock and sums the waits the commands ask for, so wall time can be
// set against the time the protocol requires.
class CountingClock final : public Clock {
public:
    explicit CountingClock(Clock& inner) : inner_(inner) {}

    double Now() const override { return inner_.Now(); }
    void Wait(double seconds) override {
        if (seconds > 0.0) {
            requested_ += seconds;
        }
        ++waits_;
        inner_.Wait(seconds);
    }

    double requested() const { return requested_; }
    long waits() const { return waits_; }

private:
    Clock& inner_;
    double requested_ = 0.0;
    long waits_ = 0;
};

// Seconds on the monotonic clock and CPU seconds of the whole process.
double WallSeconds();
double CpuSeconds();

// One measured stretch: wall time, requested waits and CPU time. Adds up over repetitions.
struct Span {
    double wall = 0.0;
    double waits = 0.0;
    double cpu = 0.0;

    Span& operator+=(const Span& other) {
        wall += other.wall;
        waits += other.waits;
        cpu += other.cpu;
        return *this;
    }
};

// Runs the action and measures it; the waits are those `clock` saw meanwhile.
Span Measure(const CountingClock& clock, const std::function<void()>& action);

// Resident memory of this process in MB (VmRSS), or a negative value when it cannot be read.
double ResidentMegabytes();

}  // namespace zv::bench

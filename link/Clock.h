#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include <QtGlobal>

class QEventLoop;

namespace zv {

// Raised by Clock::Wait when the program is closing while a command waits: the command
// stops where it is, without a message.
class WaitAborted : public std::runtime_error {
public:
    WaitAborted() : std::runtime_error("wait aborted") {}
};

// Time for the bus commands.
// - Now: seconds on a monotonic clock with an arbitrary origin; never the time of day.
// - Wait: returns no earlier than Now() + seconds (never early, whatever the time of day), and
//   lets the window handle its events meanwhile without spinning a core. May throw WaitAborted.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
    virtual void Wait(double seconds) = 0;
};

// The program's clock: sleeps in a local event loop until the deadline.
class EventLoopClock final : public Clock {
public:
    EventLoopClock();
    double Now() const override;
    void Wait(double seconds) override;
    // Makes the running wait and every later one throw WaitAborted (the program is closing).
    void Abort();

private:
    qint64 origin_ns_ = 0;
    bool aborted_ = false;
    std::vector<QEventLoop*> running_;  // nested waits, innermost last
};

// The command line's clock: a plain monotonic sleep until the deadline, with no event loop (the
// command line runs none, and nothing may hold a wait open). Never early.
class SleepClock final : public Clock {
public:
    SleepClock();
    double Now() const override;
    void Wait(double seconds) override;

private:
    qint64 origin_ns_ = 0;
};

// Tests' clock: every wait advances time at once and is recorded. onWait, when set, runs inside
// each wait, where the real clock would process window events.
class VirtualClock final : public Clock {
public:
    double Now() const override { return now_; }
    void Wait(double seconds) override;
    void Advance(double seconds) { now_ += seconds; }

    const std::vector<double>& waits() const { return waits_; }
    double TotalWaited() const;
    void ClearWaits() { waits_.clear(); }

    std::function<void()> onWait;

private:
    double now_ = 0.0;
    std::vector<double> waits_;
};

}  // namespace zv

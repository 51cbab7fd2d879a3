#pragma once

#include <functional>
#include <memory>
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
// - Hold: returns no earlier than Now() + seconds and runs no events meanwhile, so nothing the
//   user does (a modal dialog, closing the window) can lengthen it. For the programming pulse,
//   whose on-time must not depend on the window. Never throws.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
    virtual void Wait(double seconds) = 0;
    virtual void Hold(double seconds) = 0;
};

// The program's clock: sleeps in a local event loop until the deadline.
class EventLoopClock final : public Clock {
public:
    EventLoopClock();
    ~EventLoopClock() override;
    EventLoopClock(const EventLoopClock&) = delete;
    EventLoopClock& operator=(const EventLoopClock&) = delete;
    double Now() const override;
    void Wait(double seconds) override;
    void Hold(double seconds) override;
    // Makes the running wait and every later one throw WaitAborted (the program is closing).
    void Abort();

private:
    qint64 origin_ns_ = 0;
    bool aborted_ = false;
    std::vector<QEventLoop*> running_;  // nested waits, innermost last
    class Alarm;
    std::vector<std::unique_ptr<Alarm>> alarms_;  // one per nesting level, kept for reuse
};

// The command line's clock: plain monotonic sleeps until the deadline, with no event loop (the
// command line runs none, and nothing may hold a wait open), for waits and holds alike. Never
// early.
class SleepClock final : public Clock {
public:
    SleepClock();
    double Now() const override;
    void Wait(double seconds) override;
    void Hold(double seconds) override;

private:
    qint64 origin_ns_ = 0;
};

// Tests' clock: every wait and hold advances time at once and is recorded. onWait, when set, runs
// inside each wait, where the real clock would process window events; onHold inside each hold,
// where no events run.
class VirtualClock final : public Clock {
public:
    double Now() const override { return now_; }
    void Wait(double seconds) override;
    void Hold(double seconds) override;
    void Advance(double seconds) { now_ += seconds; }

    const std::vector<double>& waits() const { return waits_; }
    double TotalWaited() const;
    void ClearWaits() { waits_.clear(); }

    std::function<void()> onWait;
    std::function<void()> onHold;

private:
    double now_ = 0.0;
    std::vector<double> waits_;
};

}  // namespace zv

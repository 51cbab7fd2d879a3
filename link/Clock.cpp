#include "link/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

namespace zv {

namespace {
qint64 MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Sleeps until Now() + seconds, never early, running nothing else.
void PlainSleep(double seconds) {
    if (!(seconds > 0.0)) {
        return;  // also catches NaN
    }
    const qint64 deadline = MonotonicNs() + static_cast<qint64>(std::ceil(seconds * 1e9));
    // sleep_for may wake early on a signal: sleep again for what is left.
    for (qint64 left = deadline - MonotonicNs(); left > 0; left = deadline - MonotonicNs()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
}

}  // namespace

EventLoopClock::EventLoopClock() : origin_ns_(MonotonicNs()) {}

double EventLoopClock::Now() const {
    return static_cast<double>(MonotonicNs() - origin_ns_) * 1e-9;
}

void EventLoopClock::Abort() {
    aborted_ = true;
    for (QEventLoop* loop : running_) {
        loop->quit();
    }
}

void EventLoopClock::Wait(double seconds) {
    if (!(seconds > 0.0)) {
        seconds = 0.0;  // also catches NaN, which would make the deadline undefined
    }
    const qint64 deadline = MonotonicNs() + static_cast<qint64>(std::ceil(seconds * 1e9));
    for (;;) {
        if (aborted_) {
            throw WaitAborted();
        }
        const qint64 left = deadline - MonotonicNs();
        if (left <= 0) {
            return;
        }
        // Qt's precise timers have millisecond resolution: sleep in the event loop for the whole
        // milliseconds and finish the last fraction with a plain sleep, so the wait ends close
        // to the deadline without burning a core.
        const qint64 wholeMs = left / 1'000'000;
        if (wholeMs >= 1 && QCoreApplication::instance() != nullptr) {
            QEventLoop loop;
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(static_cast<int>(wholeMs));
            running_.push_back(&loop);
            loop.exec();
            running_.pop_back();
            if (aborted_) {
                throw WaitAborted();
            }
            if (timer.isActive()) {
                // The loop ended before the timer: the application is quitting, and every
                // further exec() would return at once. Sleep instead of spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(wholeMs));
            }
        } else {
            if (QCoreApplication::instance() != nullptr) {
                QCoreApplication::processEvents();
            }
            const qint64 rest = deadline - MonotonicNs();
            if (rest > 0) {
                std::this_thread::sleep_for(std::chrono::nanoseconds(rest));
            }
        }
    }
}

void EventLoopClock::Hold(double seconds) {
    PlainSleep(seconds);
}

SleepClock::SleepClock() : origin_ns_(MonotonicNs()) {}

double SleepClock::Now() const {
    return static_cast<double>(MonotonicNs() - origin_ns_) * 1e-9;
}

void SleepClock::Wait(double seconds) {
    PlainSleep(seconds);
}

void SleepClock::Hold(double seconds) {
    PlainSleep(seconds);
}

void VirtualClock::Hold(double seconds) {
    waits_.push_back(seconds);
    now_ += seconds;
    if (onHold) {
        onHold();
    }
}

void VirtualClock::Wait(double seconds) {
    waits_.push_back(seconds);
    now_ += seconds;
    if (onWait) {
        onWait();
    }
}

double VirtualClock::TotalWaited() const {
    return std::accumulate(waits_.begin(), waits_.end(), 0.0);
}

}  // namespace zv

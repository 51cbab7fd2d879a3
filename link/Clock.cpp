#include "link/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_LINUX
// A kernel timer at an absolute monotonic time, watched by the event loop: the loop sleeps until
// the deadline to the nanosecond and wakes once. Qt's timers have whole milliseconds, so without
// it a wait ends with a second, plain sleep for the last fraction.
class EventLoopClock::Alarm {
public:
    Alarm() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
        if (fd_ < 0) {
            return;
        }
        // Watched all the time, so that a wait costs no change to the loop's set of files. The
        // expiry is read at once: an unread one would wake every loop until read, a dialog's
        // nested in this wait's events included.
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
            Drain();
            rang_ = true;
            if (loop_ != nullptr) {
                loop_->quit();
            }
        });
    }
    ~Alarm() {
        notifier_.reset();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

    bool usable() const { return notifier_ != nullptr; }

    // Runs loop until the deadline, or until something else ends it; false, running nothing,
    // when the timer could not be set.
    bool RunUntil(QEventLoop& loop, qint64 deadlineNs) {
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
        at.it_value.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
        if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
            return false;
        }
        rang_ = false;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
        if (!rang_) {
            // Ended early: disarmed and drained, so that the next wait starts clean.
            const itimerspec off{};
            timerfd_settime(fd_, 0, &off, nullptr);
            Drain();
        }
        return true;
    }

private:
    void Drain() {
        quint64 expirations = 0;
        [[maybe_unused]] const auto read = ::read(fd_, &expirations, sizeof expirations);
    }

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QEventLoop* loop_ = nullptr;
    bool rang_ = false;
};
#endif

EventLoopClock::EventLoopClock() : origin_ns_(MonotonicNs()) {}

EventLoopClock::~EventLoopClock() = default;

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
#ifdef Q_OS_LINUX
        if (QCoreApplication::instance() != nullptr) {
            // One alarm per nesting level: a wait inside a wait's events needs its own.
            if (alarms_.size() <= running_.size()) {
                alarms_.push_back(std::make_unique<Alarm>());
            }
            Alarm& alarm = *alarms_[running_.size()];
            if (alarm.usable()) {
                QEventLoop loop;
                running_.push_back(&loop);
                const bool ran = alarm.RunUntil(loop, deadline);
                running_.pop_back();
                if (aborted_) {
                    throw WaitAborted();
                }
                if (ran) {
                    // Nothing is left after the alarm. A loop that ended before it means the
                    // application is quitting, and every further exec() would return at once:
                    // sleep out the rest instead of spinning.
                    PlainSleep(static_cast<double>(deadline - MonotonicNs()) * 1e-9);
                    continue;
                }
            }
        }
#endif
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

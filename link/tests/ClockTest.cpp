#include "link/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace zv {
namespace {

using Steady = std::chrono::steady_clock;

double SecondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// Only lower bounds: a loaded machine may make any wait longer, never shorter.
TEST(EventLoopClock, NeverReturnsBeforeTheRequestedTime) {
    EventLoopClock clock;
    for (double seconds : {0.0005, 0.002, 0.0105, 0.07}) {
        const Steady::time_point start = Steady::now();
        const double before = clock.Now();
        clock.Wait(seconds);
        EXPECT_GE(SecondsSince(start), seconds) << seconds;
        EXPECT_GE(clock.Now() - before, seconds) << seconds;
    }
}

TEST(EventLoopClock, NowIsMonotonic) {
    EventLoopClock clock;
    double last = clock.Now();
    for (int i = 0; i < 1000; ++i) {
        const double now = clock.Now();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(EventLoopClock, HandlesQueuedEventsWhileWaiting) {
    EventLoopClock clock;
    for (double seconds : {0.0005, 0.02}) {
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        clock.Wait(seconds);
        EXPECT_TRUE(fired) << seconds;
    }
}

TEST(EventLoopClock, NestedWaitsEachKeepTheirOwnDeadline) {
    // A wait inside a wait's events (a dialog's command, say) ends at its own deadline, and the
    // outer one still at or after its own.
    EventLoopClock clock;
    double innerTook = 0.0;
    QTimer::singleShot(0, [&] {
        const double start = clock.Now();
        clock.Wait(0.03);
        innerTook = clock.Now() - start;
    });
    const double start = clock.Now();
    clock.Wait(0.01);
    EXPECT_GE(innerTook, 0.03);
    EXPECT_GE(clock.Now() - start, 0.01);
}

TEST(EventLoopClock, AnEndedWaitDoesNotKeepWakingANestedLoop) {
    // The outer wait's deadline passes while a nested event loop runs (a modal dialog opened
    // from the wait's events). Its expiry must be taken once, not delivered again on every turn
    // of the nested loop, which would spin a core until the dialog closes.
    EventLoopClock clock;
    struct Count : QObject {
        int socketEvents = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            socketEvents += event->type() == QEvent::SockAct ? 1 : 0;
            return false;
        }
    } count;
    QCoreApplication::instance()->installEventFilter(&count);
    QTimer::singleShot(0, [] {
        QEventLoop dialog;
        QTimer::singleShot(100, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    clock.Wait(0.005);
    QCoreApplication::instance()->removeEventFilter(&count);
    EXPECT_LE(count.socketEvents, 1);
}

TEST(EventLoopClock, NonPositiveWaitsReturn) {
    EventLoopClock clock;
    clock.Wait(0.0);
    clock.Wait(-1.0);
    clock.Wait(std::numeric_limits<double>::quiet_NaN());
    SUCCEED();
}

TEST(EventLoopClock, AbortEndsTheRunningWaitAndEveryLaterOne) {
    EventLoopClock clock;
    QTimer::singleShot(0, [&clock] { clock.Abort(); });
    EXPECT_THROW(clock.Wait(0.05), WaitAborted);
    EXPECT_THROW(clock.Wait(0.001), WaitAborted);
}

TEST(EventLoopClock, AbortDoesNotWaitForTheRunningDeadline) {
    // Closing the window must not hang until a long wait would have ended.
    EventLoopClock clock;
    QTimer::singleShot(0, [&clock] { clock.Abort(); });
    const double start = clock.Now();
    EXPECT_THROW(clock.Wait(600.0), WaitAborted);
    EXPECT_LT(clock.Now() - start, 300.0);
}

TEST(SleepClock, NeverReturnsBeforeTheRequestedTimeAndRunsNoEvents) {
    SleepClock clock;
    for (double seconds : {0.0, 0.0005, 0.002, 0.0105, 0.07}) {
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        const Steady::time_point start = Steady::now();
        const double before = clock.Now();
        clock.Wait(seconds);
        clock.Hold(seconds);
        EXPECT_GE(SecondsSince(start), 2 * seconds) << seconds;
        EXPECT_GE(clock.Now() - before, 2 * seconds) << seconds;
        EXPECT_FALSE(fired) << "a wait or hold must not run the event loop";
        QCoreApplication::processEvents();
    }
    clock.Wait(-1.0);
    clock.Wait(std::numeric_limits<double>::quiet_NaN());
}

TEST(EventLoopClock, HoldIsNeverEarlyAndRunsNoEvents) {
    // A queued event and an abort both stay pending: nothing the window does reaches a hold.
    EventLoopClock clock;
    for (double seconds : {0.0005, 0.02}) {
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        const Steady::time_point start = Steady::now();
        clock.Hold(seconds);
        EXPECT_GE(SecondsSince(start), seconds) << seconds;
        EXPECT_FALSE(fired) << seconds;
        QCoreApplication::processEvents();
        EXPECT_TRUE(fired) << seconds;
    }
    clock.Abort();
    EXPECT_NO_THROW(clock.Hold(0.001));
    clock.Hold(-1.0);
    clock.Hold(std::numeric_limits<double>::quiet_NaN());
}

TEST(VirtualClock, RecordsHoldsAmongTheWaitsWithoutTheWaitHook) {
    VirtualClock clock;
    int waitHooks = 0;
    int holdHooks = 0;
    clock.onWait = [&] { ++waitHooks; };
    clock.onHold = [&] { ++holdHooks; };
    clock.Wait(0.002);
    clock.Hold(0.07);
    EXPECT_EQ(clock.waits(), (std::vector<double>{0.002, 0.07}));
    EXPECT_DOUBLE_EQ(clock.Now(), 0.072);
    EXPECT_EQ(waitHooks, 1);
    EXPECT_EQ(holdHooks, 1);
}

TEST(VirtualClock, RecordsEachWaitAndRunsTheHookInside) {
    VirtualClock clock;
    std::vector<double> seenAt;
    clock.onWait = [&] { seenAt.push_back(clock.Now()); };
    clock.Wait(0.07);
    clock.Wait(0.002);
    EXPECT_EQ(clock.waits(), (std::vector<double>{0.07, 0.002}));
    EXPECT_DOUBLE_EQ(clock.TotalWaited(), 0.072);
    ASSERT_EQ(seenAt.size(), 2u);
    EXPECT_DOUBLE_EQ(seenAt[0], 0.07);
    EXPECT_DOUBLE_EQ(seenAt[1], 0.072);
}

}  // namespace
}  // namespace zv

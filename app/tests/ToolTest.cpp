#include "app/Tool.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace zv {
namespace {

// Closing the window while a command waits in the event loop ends the program at once: the
// wait ends with WaitAborted instead of letting the command run on after the window has gone,
// and the application's event loop ends.
TEST(Tool, ClosingTheWindowStopsACommandWaitingInTheEventLoopAndEndsTheProgram) {
    Tool tool(Options{}, nullptr);
    tool.about().show();
    bool aborted = false;
    bool closedBeforeTheWaitEnded = false;
    QTimer::singleShot(0, &tool.window(), [&] {
        QTimer::singleShot(0, &tool.window(), [&] { tool.window().close(); });
        try {
            tool.clock().Wait(30.0);
        } catch (const WaitAborted&) {
            aborted = true;
        }
        closedBeforeTheWaitEnded = !tool.window().isVisible();
    });
    // Only a safety net: without the quit on close the test would hang here.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
    safety.start(60'000);

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(closedBeforeTheWaitEnded);
    EXPECT_FALSE(tool.about().isVisible());
    EXPECT_THROW(tool.clock().Wait(0.001), WaitAborted);
}

}  // namespace
}  // namespace zv

#include "app/Tool.h"

#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/StopSignals.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "testing/Files.h"
#include "testing/SignalInPulse.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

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

// A trace file that cannot be written is reported once, in a message box that waits until the
// command that hit it has ended (a box inside a bus operation could hold the programming pulse).
TEST(Tool, ATraceThatCannotBeWrittenIsReportedOnceAfterTheCommand) {
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    Options options;
    options.adapter = QStringLiteral("sim");
    Tool tool(options, &full);
    BusSession& session = tool.stack().session();
    Bus& bus = tool.stack().bus();
    QStringList boxes;
    bool shownWhileBusy = false;
    QTimer watcher;  // reads and closes every message box that opens
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            shownWhileBusy = shownWhileBusy || session.Busy();
            box->accept();
        }
    });
    watcher.start(5);
    QString problem;
    ASSERT_TRUE(tool.stack().OpenAdapter(&problem)) << problem.toStdString();
    const auto command = [&] {
        bus.BusReset();
        bus.SettleDelay(0.2);
        bus.ProgramPulse();
        bus.SettleDelay(0.2);
    };
    ASSERT_TRUE(session.Run(command));
    EXPECT_TRUE(boxes.isEmpty());
    for (int i = 0; i < 500 && boxes.isEmpty(); ++i) {
        QTest::qWait(10);
    }
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QLatin1String("/dev/full"))) << boxes[0].toStdString();
    EXPECT_FALSE(shownWhileBusy);

    ASSERT_TRUE(session.Run(command));
    QTest::qWait(300);
    EXPECT_EQ(boxes.size(), 1);
}

// SIGTERM (as SIGHUP and Ctrl-C) while the programming voltage is on: the pulse runs its time and
// is switched off, then the window closes as its close box would: the command stops at its next
// wait, sends nothing more, and the program ends. In a child process: the handlers are the
// whole process's.
TEST(Tool, ASignalInThePulseClosesTheWindowAfterTheSwitchOff) {
    // A child started afresh: Qt's painting threads do not survive a fork. It runs this test
    // from the start, so it finds the parent's file in the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    QString tracePath = dir.filePath(QStringLiteral("p.trace"));
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        qputenv("ZV_TEST_SIGNAL_TRACE", tracePath.toLocal8Bit());
    } else {
        tracePath = qEnvironmentVariable("ZV_TEST_SIGNAL_TRACE");
    }
    const auto child = [&] {
        QString error;
        if (!stop::InstallHandlers(&error)) {
            std::_Exit(99);
        }
        auto simulation = sim::Simulation::Create(sim::SimOptions{}, &error);
        testing::SignalInPulse hook(simulation->adapter(), SIGTERM, 1);
        QFile trace(tracePath);
        if (!trace.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            std::_Exit(98);
        }
        Tool tool(std::make_unique<AdapterChoice>(hook), &trace);
        QString problem;
        tool.stack().OpenAdapter(&problem);
        bool ran = true;
        QTimer::singleShot(0, &tool.window(), [&] {
            Bus& bus = tool.stack().bus();
            ran = tool.stack().session().Run([&] {
                bus.ProgramPulse();
                bus.SettleDelay(0.07);
                bus.ProgramPulse();
            });
        });
        const int code = QApplication::exec();
        tool.stack().bus().trace()->Flush();
        std::_Exit(code == 0 && !ran ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "SWITCH 1\nSWITCH 0\n$");
    EXPECT_EQ(testing::TraceFileOps(tracePath),
              (QStringList{"SWITCH 1", "WAIT 0.070", "SWITCH 0", "WAIT 0.070"}));
}

}  // namespace
}  // namespace zv

// The one way a page action runs: refused first while another command runs, the busy pointer for
// the command's length, the target built, and the ending reported however it comes.
#include "pages/PageCommand.h"

#include "link/Adapter.h"
#include "link/Bus.h"
#include "testing/PageBench.h"

#include <QApplication>
#include <QCursor>

#include <gtest/gtest.h>

namespace zv {
namespace {

using testing::PageBench;

bool BusyPointer() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

TEST(PageCommand, RunsOnTheTargetWithTheBusyPointerAndReportsTheEnding) {
    PageBench bench;
    struct Case {
        const char* name;
        PageCommand::Pointer pointer;
        std::optional<QString> ending;
        bool adapterFails;
        bool ran;
        QString report;  // what the status bar then says
    };
    const Case cases[] = {
        {"ends", PageCommand::Pointer::Busy, QStringLiteral("done"), false, true, "Cmd: done"},
        {"nothing to say", PageCommand::Pointer::Busy, std::nullopt, false, true, "Earlier: ended"},
        {"adapter fails", PageCommand::Pointer::Busy, QStringLiteral("done"), true, false,
         "Cmd: stopped by an adapter error"},
        {"pointer unchanged", PageCommand::Pointer::Unchanged, QStringLiteral("done"), false, true,
         "Cmd: done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench.report.Ended(QStringLiteral("Earlier"), QStringLiteral("ended"));
        bench.messages.Clear();
        bench.tap.ops.clear();
        PageCommand command(bench.context, QStringLiteral("Cmd"), c.pointer);
        ASSERT_FALSE(command.Refused());
        bool busyDuring = false;
        bool sessionBusy = false;
        const bool ran = command.Run([&](OpTarget& target) {
            busyDuring = BusyPointer();
            sessionBusy = bench.session.Busy();
            target.bus.BusReset();  // the target is the page's bus
            if (c.adapterFails) {
                throw AdapterError("gone");
            }
            return c.ending;
        });
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(busyDuring, c.pointer == PageCommand::Pointer::Busy);
        EXPECT_TRUE(sessionBusy);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "restored on every way out";
        EXPECT_FALSE(bench.session.Busy());
        EXPECT_EQ(bench.tap.ops.value(0), "RESET");
        EXPECT_EQ(bench.report.last(), c.report);
        EXPECT_EQ(bench.messages.texts().size(), c.adapterFails ? 1 : 0);
    }
}

TEST(PageCommand, WhileAnotherRunsOnlyTheBeepAndTheRefusalOfANamedAction) {
    PageBench bench;
    bench.session.Run([&] {
        // The unnamed action (a cell's editor opening) leaves the named one's report standing.
        for (const QString& name : {QStringLiteral("Cmd"), QString()}) {
            SCOPED_TRACE(name.toStdString());
            const int beeps = bench.messages.beeps;
            PageCommand command(bench.context, name);
            EXPECT_TRUE(command.Refused());
            EXPECT_EQ(bench.messages.beeps, beeps + 1);
            EXPECT_EQ(bench.report.last(), "Cmd: refused, another command is running");
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
        // A command started anyway is refused by the session and never runs.
        bool ran = false;
        EXPECT_FALSE(PageCommand(bench.context, QStringLiteral("Late")).Run([&](OpTarget&) {
            ran = true;
            return QStringLiteral("done");
        }));
        EXPECT_FALSE(ran);
        EXPECT_EQ(bench.report.last(), "Late: refused, another command is running");
    });
    EXPECT_TRUE(bench.tap.ops.isEmpty());
}

}  // namespace
}  // namespace zv

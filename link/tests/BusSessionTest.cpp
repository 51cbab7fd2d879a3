/*
 * Checks that BusSession runs one bus command at a time and turns how it ended into the value Run
 * returns: true when it finished, false when it was refused, raised AdapterError or was aborted.
 * The Recorder supplies the bus, the virtual clock and the message sink. Its clock's onWait hook
 * runs inside a wait and stands in for events handled there.
 */
#include "link/BusSession.h"
#include "link/tests/Recorder.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

using testing::Recorder;

// A second command started while the first waits (as a click handled inside SettleDelay would)
// is refused with a beep and sends nothing.
TEST(BusSession, RefusesASecondCommandWhileOneRuns) {
    Recorder r;
    BusSession session(r.messages);
    int innerRuns = 0;
    bool innerResult = true;
    // The hook fires during SettleDelay, so this inner Run starts while the outer command still
    // holds the session.
    r.clock.onWait = [&] {
        innerResult = session.Run([&] {
            ++innerRuns;
            r.bus.WriteByte(0x33);
        });
    };
    const bool outer = session.Run([&] {
        r.bus.BusReset();
        r.bus.SettleDelay(0.07);
        r.bus.WriteByte(0xCC);
    });
    EXPECT_TRUE(outer);
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(innerRuns, 0);
    EXPECT_EQ(r.messages.beeps, 1);
    // The inner write of 33 is missing, so a refused command reaches the adapter not at all.
    EXPECT_EQ(r.ops(), (QStringList{"RESET", "W CC"}));
    EXPECT_FALSE(session.Busy());
    r.clock.onWait = nullptr;
    EXPECT_TRUE(session.Run([] {}));  // free again afterwards
}

TEST(BusSession, AnAdapterErrorBecomesAMessageAndFailure) {
    Recorder r;
    BusSession session(r.messages);
    bool after = false;
    const bool ok = session.Run([&] {
        r.bus.WriteByte(0xCC);
        // The throw skips the rest of the lambda; Run catches it and still clears Busy.
        throw AdapterError("serial port closed");
        after = true;
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(after);
    ASSERT_EQ(r.messages.texts().size(), 1);
    EXPECT_TRUE(r.messages.texts()[0].contains(QStringLiteral("serial port closed")));
    EXPECT_FALSE(session.Busy());
    EXPECT_TRUE(session.Run([] {}));
}

TEST(BusSession, AnAbortedWaitEndsTheCommandSilently) {
    Recorder r;
    BusSession session(r.messages);
    // WaitAborted gives false but shows no message, unlike an AdapterError.
    EXPECT_FALSE(session.Run([] { throw WaitAborted(); }));
    EXPECT_TRUE(r.messages.shown.empty());
    EXPECT_FALSE(session.Busy());
}

}  // namespace
}  // namespace zv

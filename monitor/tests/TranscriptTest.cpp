// How the events are cut into frames: resets, the waits around them, frames still running.

#include "monitor/RowText.h"
#include "monitor/Transcript.h"

#include "testing/PrintTo.h"

#include <gtest/gtest.h>

namespace zv::monitor {
namespace {

BusEvent At(double ms, BusOp op, int value = 0, double seconds = 0.0) {
    return BusEvent{ms, op, value, seconds, {}};
}

std::vector<std::size_t> FrameSizes(const Transcript& t) {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < t.frameCount(); ++i) {
        sizes.push_back(t.events(i).size());
    }
    return sizes;
}

TEST(Transcript, WaitsAfterIdleOpenTheNextCommandAndWaitsRightAfterAStepStayWithIt) {
    Transcript t;
    t.Add(At(0, BusOp::Reset, 1));
    t.Add(At(0, BusOp::Write, 0xCC));
    t.Add(At(0, BusOp::Wait, 0, 0.07));  // the last step's wait: stays
    // The user clicks 5 s later; the command starts with a wait before its reset.
    t.Add(At(5000, BusOp::Wait, 0, 0.07));
    t.Add(At(5070, BusOp::Reset, 1));
    EXPECT_EQ(FrameSizes(t), (std::vector<std::size_t>{3, 2}));
    // A reset after idle with no wait before it leaves the previous waits alone.
    t.Add(At(5070, BusOp::Write, 0xCC));
    t.Add(At(5070, BusOp::Wait, 0, 0.07));
    t.Add(At(9000, BusOp::Reset, 1));
    EXPECT_EQ(FrameSizes(t), (std::vector<std::size_t>{3, 4, 1}));
    t.DecodeAll();
    EXPECT_DOUBLE_EQ(t.frame(0).durationMs, 70.0);
    EXPECT_DOUBLE_EQ(t.frame(1).startMs, 5000.0);
    EXPECT_DOUBLE_EQ(t.frame(1).durationMs, 140.0);
}

TEST(Transcript, WaitsAloneBeforeTheFirstResetAreARowUnlessTheResetFollowsThem) {
    Transcript idle;
    idle.Add(At(0, BusOp::Wait, 0, 1.0));  // the start-up pause
    idle.Add(At(3000, BusOp::Reset, 1));
    idle.DecodeAll();
    ASSERT_EQ(idle.frameCount(), 2u);
    EXPECT_EQ(RowTexts(idle.frame(0)).command, "Wait");
    EXPECT_EQ(RowTexts(idle.frame(0)).result(), "ok");

    Transcript direct;
    direct.Add(At(0, BusOp::Wait, 0, 0.07));
    direct.Add(At(70, BusOp::Reset, 1));
    EXPECT_EQ(FrameSizes(direct), (std::vector<std::size_t>{2}));
}

TEST(Transcript, AFrameCutShortIsRunningUntilClosedThenAFailure) {
    Transcript t;
    t.Add(At(0, BusOp::Reset, 1));
    t.Add(At(0, BusOp::Write, 0xCC));
    t.Add(At(0, BusOp::Write, 0xC3));
    t.Add(At(0, BusOp::Write, 0x00));
    t.Add(At(0, BusOp::Switch, 1));
    ASSERT_EQ(t.firstChanged(), 0u);
    t.DecodeAll();
    EXPECT_EQ(t.firstChanged(), 1u);
    EXPECT_TRUE(t.frame(0).inProgress);
    EXPECT_EQ(RowTexts(t.frame(0)).result(), "in progress");
    EXPECT_FALSE(t.frame(0).failed());
    t.Close();
    EXPECT_EQ(t.firstChanged(), 0u);
    EXPECT_TRUE(t.Decode(0));
    EXPECT_FALSE(t.Decode(0));
    EXPECT_EQ(RowTexts(t.frame(0)).result(),
              "pulse never switched off; frame ends before address high");
}

TEST(Transcript, KeepsTheNewestFramesWithinItsLimit) {
    Transcript t(3);
    for (int i = 0; i < 5; ++i) {
        t.Add(At(i * 100.0, BusOp::Reset, 1));
    }
    EXPECT_EQ(t.excess(), 2u);
    t.DecodeAll();
    t.DropFront(t.excess());
    EXPECT_EQ(t.frameCount(), 3u);
    EXPECT_EQ(t.excess(), 0u);
    EXPECT_DOUBLE_EQ(t.frame(0).startMs, 200.0);
    EXPECT_EQ(t.firstChanged(), 3u);
}

// A wait neither right after a step nor right before a reset is a "Wait" row of its own: the
// start-up pause, a page's pause between commands.
TEST(Transcript, AWaitBetweenCommandsIsARowOfItsOwn) {
    Transcript t;
    t.Add(At(0, BusOp::Wait, 0, 1.0));      // the start-up pause
    t.Add(At(1500, BusOp::Wait, 0, 0.07));  // a pause of its own after idle
    t.Add(At(9800, BusOp::Reset, 1));
    t.Add(At(9800, BusOp::Write, 0xCC));
    t.Add(At(9800, BusOp::Wait, 0, 0.07));   // the command's last wait
    t.Add(At(11470, BusOp::Wait, 0, 0.07));  // the cell editor's pause, 1.6 s later
    EXPECT_EQ(FrameSizes(t), (std::vector<std::size_t>{1, 1, 3, 1}));
    t.Add(At(13000, BusOp::Reset, 1));
    t.Close();
    t.DecodeAll();
    EXPECT_EQ(FrameSizes(t), (std::vector<std::size_t>{1, 1, 3, 1, 1}));
    const auto row = [&t](std::size_t i) { return RowTexts(t.frame(i)); };
    EXPECT_EQ(row(0).command, "Wait");
    EXPECT_EQ(row(0).waits, "1.000 s in 1");
    EXPECT_DOUBLE_EQ(row(0).durationMs, 1000.0);
    EXPECT_EQ(row(1).command, "Wait");
    EXPECT_EQ(row(1).waits, "0.070 s in 1");
    EXPECT_DOUBLE_EQ(row(1).durationMs, 70.0);
    EXPECT_EQ(row(2).rom, "Skip ROM (0xCC)");
    EXPECT_EQ(row(2).waits, "0.070 s in 1");
    EXPECT_EQ(row(3).command, "Wait");
    EXPECT_DOUBLE_EQ(row(3).startMs, 11470.0);
    for (std::size_t i = 0; i < t.frameCount(); ++i) {
        EXPECT_EQ(row(i).result(), "ok") << i;
    }
}

TEST(Transcript, WaitsFollowedByAStepOtherThanAResetGoBackToTheirCommand) {
    Transcript t;
    t.Add(At(0, BusOp::Reset, 1));
    t.Add(At(0, BusOp::Write, 0xCC));
    t.Add(At(0, BusOp::Write, 0xC3));
    t.DecodeAll();
    t.Add(At(2000, BusOp::Wait, 0, 0.07));  // looks like a pause of its own...
    EXPECT_EQ(FrameSizes(t), (std::vector<std::size_t>{3, 1}));
    EXPECT_EQ(t.settled(), 0u);           // ...which may yet go back
    t.Add(At(2070, BusOp::Write, 0x00));  // ...but the command goes on
    EXPECT_EQ(FrameSizes(t), (std::vector<std::size_t>{5}));
    EXPECT_EQ(t.firstChanged(), 0u);
    t.Add(At(9000, BusOp::Reset, 1));
    EXPECT_EQ(t.settled(), 1u);
}

TEST(Transcript, AStretchWithoutResetsStaysWithinAFrameSize) {
    Transcript t;
    t.Add(At(0, BusOp::Reset, 1));
    for (int i = 0; i < 70000; ++i) {
        t.Add(At(0, BusOp::Write, i & 0xFF));
    }
    ASSERT_EQ(t.frameCount(), 2u);
    EXPECT_EQ(t.events(0).size(), 65536u);
    t.Close();
    t.DecodeAll();
    EXPECT_EQ(RowTexts(t.frame(1)).command, "(began before the monitor saw it)");
}

}  // namespace
}  // namespace zv::monitor

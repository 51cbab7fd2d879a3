// How the events are cut into frames: resets, the waits around them, frames still running.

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
    EXPECT_DOUBLE_EQ(t.row(0).durationMs, 70.0);
    EXPECT_DOUBLE_EQ(t.row(1).startMs, 5000.0);
    EXPECT_DOUBLE_EQ(t.row(1).durationMs, 140.0);
}

TEST(Transcript, WaitsAloneBeforeTheFirstResetAreARowUnlessTheResetFollowsThem) {
    Transcript idle;
    idle.Add(At(0, BusOp::Wait, 0, 1.0));  // the start-up pause
    idle.Add(At(3000, BusOp::Reset, 1));
    idle.DecodeAll();
    ASSERT_EQ(idle.frameCount(), 2u);
    EXPECT_EQ(idle.row(0).command, "Wait");
    EXPECT_EQ(idle.row(0).result(), "ok");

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
    EXPECT_TRUE(t.row(0).inProgress);
    EXPECT_EQ(t.row(0).result(), "in progress");
    EXPECT_FALSE(t.row(0).failed());
    t.Close();
    EXPECT_EQ(t.firstChanged(), 0u);
    EXPECT_TRUE(t.Decode(0));
    EXPECT_FALSE(t.Decode(0));
    EXPECT_EQ(t.row(0).result(), "pulse never switched off; frame ends before address high");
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
    EXPECT_DOUBLE_EQ(t.row(0).startMs, 200.0);
    EXPECT_EQ(t.firstChanged(), 3u);
}

}  // namespace
}  // namespace zv::monitor

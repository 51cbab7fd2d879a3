#include "link/Bus.h"
#include "link/BusRun.h"
#include "link/Trace.h"
#include "link/tests/Recorder.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace zv {
namespace {

using testing::Ops;
using testing::Recorder;

// Answers every read with one raw value, as the adapter control returns it.
class RawReadAdapter final : public Adapter {
public:
    explicit RawReadAdapter(int value) : value_(value) {}
    QStringList ListFree() override { return {}; }
    int Open(const QString&) override { return 0; }
    int Read(int, int) override { return value_; }
    void Write(int, int, int) override {}
    void Switch(int) override {}

private:
    int value_;
};

TEST(Bus, ReadBitIsTheReturnedValueOver128) {
    VirtualClock clock;
    for (const auto& [raw, bit] : std::vector<std::pair<int, int>>{{128, 1}, {0, 0}}) {
        RawReadAdapter adapter(raw);
        Bus bus(adapter, clock);
        EXPECT_EQ(bus.ReadBit(), bit) << raw;
    }
}

TEST(Bus, PrimitivesReachTheAdapterInOrder) {
    Recorder r;
    r.Answer({0x5A, 0});
    r.bus.BusReset();
    r.bus.WriteByte(0xCC);
    r.bus.ReadByte();
    EXPECT_EQ(r.bus.LastByte(), 0x5A);
    r.bus.WriteBit(1);
    EXPECT_EQ(r.bus.ReadBit(), 0);
    r.bus.ProgramPulse();
    r.bus.WriteI2C(65, 1, 0, 0);
    r.bus.WriteI2C(65, 0, 0, 0);
    const QStringList expected = Ops()
                                     .Reset()
                                     .W({0xCC})
                                     .R({0x5A})
                                     .Add("WBIT 1")
                                     .Add("RBIT 0")
                                     .Pulse()
                                     .Switch(1)
                                     .Switch(0)
                                     .lines();
    EXPECT_EQ(r.ops(), expected);
}

TEST(Bus, LastByteKeepsItsValueUntilTheNextRead) {
    Recorder r;
    r.Answer({0x12, 0x34});
    r.bus.ReadByte();
    r.bus.WriteByte(0x99);
    r.bus.BusReset();
    EXPECT_EQ(r.bus.LastByte(), 0x12);
    r.bus.ReadByte();
    EXPECT_EQ(r.bus.LastByte(), 0x34);
}

TEST(Bus, SettleDelayRecordsTheExactWaitsOnTheVirtualClock) {
    Recorder r;
    for (double s : {0.07, 0.002, 0.1, 0.2, 1.0}) {
        r.bus.SettleDelay(s);
    }
    EXPECT_EQ(r.clock.waits(), (std::vector<double>{0.07, 0.002, 0.1, 0.2, 1.0}));
    EXPECT_DOUBLE_EQ(r.clock.Now(), 1.372);
}

TEST(Trace, OneLinePerOperationAndWait) {
    Recorder r;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Trace trace(&out);
    r.clock.Advance(5.0);
    trace.Start(r.clock.Now());  // the adapter was opened here
    r.bus.SetTrace(&trace);
    r.Answer({0x0A, 1});
    r.bus.BusReset();
    r.bus.SettleDelay(0.0704);
    r.bus.WriteByte(0xCC);
    r.bus.ReadByte();
    r.bus.WriteBit(0);
    r.bus.ReadBit();
    r.bus.ProgramPulse();
    r.bus.SetTrace(nullptr);
    r.bus.WriteByte(0x33);  // tracing off: no line
    EXPECT_EQ(QString::fromUtf8(out.data()), QStringLiteral("0.000 RESET\n"
                                                            "0.000 WAIT 0.070\n"
                                                            "70.400 W CC\n"
                                                            "70.400 R 0A\n"
                                                            "70.400 WBIT 0\n"
                                                            "70.400 RBIT 1\n"
                                                            "70.400 SWITCH 1\n"
                                                            "70.400 WAIT 0.070\n"
                                                            "140.400 SWITCH 0\n"));
}

// A master that carries out a block in one exchange: `done` steps of it, then it fails (or, with
// done past the end, all of them). Reads answer raw.
class OneExchangeAdapter final : public Adapter {
public:
    OneExchangeAdapter(std::size_t done, int raw) : done_(done), raw_(raw) {}
    QStringList ListFree() override { return {}; }
    int Open(const QString&) override { return 0; }
    int Read(int, int) override { return raw_; }
    void Write(int, int, int) override {}
    void Switch(int) override {}
    void Block(std::span<BusStep> steps) override {
        ++blocks;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i == done_) {
                throw AdapterError("the line went silent");
            }
            if (steps[i].kind == BusStep::ReadByte || steps[i].kind == BusStep::ReadBit) {
                steps[i].value = raw_;
            }
            steps[i].done = true;
        }
    }
    int blocks = 0;

private:
    std::size_t done_;
    int raw_;
};

QString Traced(Bus& bus, BusRun& run) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Trace trace(&out);
    bus.SetTrace(&trace);
    try {
        bus.Run(run);
    } catch (const AdapterError&) {
        out.write("failed\n");
    }
    bus.SetTrace(nullptr);
    return QString::fromLatin1(out.data());
}

TEST(BusRun, OneBlockTracedStepByStepWithItsReads) {
    VirtualClock clock;
    clock.Advance(0.5);
    OneExchangeAdapter adapter(100, 128);
    Bus bus(adapter, clock);
    BusRun run;
    run.Reset().Write({0x55, 0x0F}).Read(2).WriteBit(1).ReadBit();
    EXPECT_EQ(Traced(bus, run),
              "500.000 RESET\n500.000 W 55\n500.000 W 0F\n500.000 R 80\n500.000 R 80\n"
              "500.000 WBIT 1\n500.000 RBIT 1\n");
    EXPECT_EQ(adapter.blocks, 1);
    EXPECT_EQ(run.reads(), (std::vector<int>{0x80, 0x80, 1}));  // a bit as 0 or 1
    EXPECT_TRUE(run.complete());
    EXPECT_EQ(bus.LastByte(), 0x80);
}

TEST(BusRun, AFailedBlockShowsWhatWasDoneAndTheWriteItFailedOn) {
    // As alone: a write or reset is traced before it is sent, a read once it has answered.
    struct Case {
        std::size_t done;
        const char* trace;
    };
    const Case cases[] = {
        {0, "0.000 W 33\nfailed\n"},
        {1, "0.000 W 33\nfailed\n"},
        {2, "0.000 W 33\n0.000 R 5A\n0.000 W 44\nfailed\n"},
        {3, "0.000 W 33\n0.000 R 5A\n0.000 W 44\nfailed\n"},
    };
    for (const Case& c : cases) {
        VirtualClock clock;
        OneExchangeAdapter adapter(c.done, 0x5A);
        Bus bus(adapter, clock);
        BusRun run;
        run.Write({0x33}).Read().Write({0x44}).Read();
        EXPECT_EQ(Traced(bus, run), c.trace) << c.done;
        EXPECT_FALSE(run.complete());
    }
}

TEST(BusRun, AMissedExpectationEndsTheRunOnEveryPath) {
    for (const bool stepByStep : {false, true}) {
        Recorder r;
        r.bus.SetStepByStep(stepByStep);
        r.Answer({0x12, 0x34});
        BusRun run;
        run.Write({0xC3}).ReadExpecting(0x13).Read(2);
        r.bus.Run(run);
        EXPECT_EQ(r.ops(), Ops().W({0xC3}).R({0x12}).lines()) << stepByStep;
        EXPECT_EQ(run.reads(), std::vector<int>{0x12});
        EXPECT_FALSE(run.complete());
        EXPECT_EQ(r.bus.LastByte(), 0x12);
    }
}

TEST(BusPacedDelay, TracedAsAskedAndShortenedByWhatItIsBehind) {
    Recorder r;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Trace trace(&out);
    r.bus.SetTrace(&trace);
    r.bus.PacedDelay(0.01, 0.0);
    r.bus.PacedDelay(0.01, 0.003);
    r.bus.PacedDelay(0.01, 0.025);  // far behind: no wait at all
    EXPECT_EQ(r.clock.waits().size(), 3u);
    EXPECT_EQ(r.clock.waits()[0], 0.01);
    EXPECT_DOUBLE_EQ(r.clock.waits()[1], 0.007);
    EXPECT_EQ(r.clock.waits()[2], 0.0);
    EXPECT_EQ(QString::fromLatin1(out.data()).count(QStringLiteral("WAIT 0.010")), 3);
}

}  // namespace
}  // namespace zv

#include "link/Bus.h"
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

// Fails every call after the first `good` ones; reports presence on a reset.
class FailingAdapter final : public Adapter {
public:
    explicit FailingAdapter(int good) : good_(good) {}
    QStringList ListFree() override { return {}; }
    int Open(const QString&) override { return 0; }
    int Read(int, int subOp) override {
        Use();
        return subOp == kSubReset ? 1 : 0x5A;
    }
    void Write(int, int, int) override { Use(); }
    void Switch(int) override { Use(); }

private:
    void Use() {
        if (good_-- <= 0) {
            throw AdapterError("port gone");
        }
    }
    int good_;
};

struct EventLog final : BusListener {
    void OnBusEvent(const BusEvent& e) override { lines << BusEventLine(e); }
    QStringList lines;
};

TEST(BusEvents, ListenersSeeEveryStepWithPresenceAndFailuresThatTheTraceLeavesOut) {
    FailingAdapter adapter(3);
    VirtualClock clock;
    Bus bus(adapter, clock);
    clock.Advance(2.0);
    bus.SetOrigin(clock.Now());
    EventLog log;
    std::vector<BusEvent> events;
    struct Keep final : BusListener {
        std::vector<BusEvent>& to;
        explicit Keep(std::vector<BusEvent>& t) : to(t) {}
        void OnBusEvent(const BusEvent& e) override { to.push_back(e); }
    } keep(events);
    bus.AddListener(&log);
    bus.AddListener(&keep);
    bus.AddListener(&log);  // once is enough
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Trace trace(&out);
    bus.SetTrace(&trace);
    bus.BusReset();
    bus.SettleDelay(0.0706);
    bus.WriteByte(0x1CC);
    bus.ReadByte();
    EXPECT_THROW(bus.WriteBit(1), AdapterError);
    EXPECT_EQ(log.lines, QStringList({"0.000 RESET", "0.000 WAIT 0.071", "70.600 W CC",
                                      "70.600 R 5A", "70.600 WBIT 1", "70.600 ERROR port gone"}));
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].value, 1);  // a device answered the reset
    EXPECT_DOUBLE_EQ(events[1].seconds, 0.0706);
    EXPECT_EQ(QString::fromUtf8(out.data()),
              "0.000 RESET\n0.000 WAIT 0.071\n70.600 W CC\n70.600 R 5A\n70.600 WBIT 1\n");

    bus.RemoveListener(&log);
    bus.SetTrace(nullptr);
    EXPECT_THROW(bus.BusReset(), AdapterError);
    EXPECT_EQ(log.lines.size(), 6);
    ASSERT_EQ(events.size(), 8u);  // the reset as far as it got, then the failure
    EXPECT_EQ(events[6].op, BusOp::Reset);
    EXPECT_EQ(events[6].value, -1);
    EXPECT_EQ(events[7].op, BusOp::Error);
}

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
    r.bus.SetOrigin(r.clock.Now());  // the adapter was opened here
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

}  // namespace
}  // namespace zv

#include "link/Bus.h"
#include "link/Trace.h"
#include "link/tests/Recorder.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <stdexcept>
#include <vector>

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

// Records each switch level it is asked for and fails the calls it is told to.
class FailingSwitchAdapter final : public Adapter {
public:
    QStringList ListFree() override { return {}; }
    int Open(const QString&) override { return 0; }
    int Read(int, int) override { return 0xFF; }
    void Write(int, int, int) override {}
    void Switch(int level) override {
        levels.push_back(level);
        if (static_cast<int>(levels.size()) == failCall) {
            throw AdapterError("switch failed");
        }
    }
    std::vector<int> levels;
    int failCall = 0;  // 1-based; 0 for none
};

// The programming voltage is switched off on every way out of the pulse: the last level the
// adapter was asked for is 0 whatever failed, and the first error is the one that propagates.
TEST(Bus, ThePulseAlwaysEndsSwitchedOff) {
    struct Case {
        const char* what;
        int failCall;
        bool holdThrows;
        std::vector<int> levels;
    };
    const Case cases[] = {
        {"no failure", 0, false, {1, 0}},
        {"switch-on fails", 1, false, {1, 0}},
        {"exception during the on-time", 0, true, {1, 0}},
        {"switch-off fails: tried again", 2, false, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        FailingSwitchAdapter adapter;
        adapter.failCall = c.failCall;
        VirtualClock clock;
        if (c.holdThrows) {
            clock.onHold = [] { throw std::runtime_error("stopped"); };
        }
        Bus bus(adapter, clock);
        bool threw = false;
        try {
            bus.ProgramPulse();
        } catch (const std::exception&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.failCall != 0 || c.holdThrows) << c.what;
        EXPECT_EQ(adapter.levels, c.levels) << c.what;
    }
}

TEST(Bus, ThePulsesOnTimeIsAHoldThatRunsNoWindowEvents) {
    Recorder r;
    int waitHooks = 0;
    r.clock.onWait = [&] { ++waitHooks; };
    r.bus.ProgramPulse();
    EXPECT_EQ(waitHooks, 0);
    EXPECT_EQ(r.clock.waits(), (std::vector<double>{0.07}));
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

// Takes whole lines until its room runs out, then writes nothing more (a full disk).
class FillingDevice final : public QIODevice {
public:
    explicit FillingDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 n = std::min(size, room_ - static_cast<qint64>(written.size()));
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        written.append(data, static_cast<qsizetype>(n));
        return n;
    }

private:
    qint64 room_;
};

// A trace that cannot be written says so once and stops: the log ends cleanly before the first
// line that did not fit, never with lines missing in between.
TEST(Trace, AWriteFailureIsReportedOnceAndStopsTheTrace) {
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    FillingDevice filling(28);  // "0.000 RESET\n0.000 W CC\n" and a part of the third line
    const struct {
        const char* what;
        QIODevice* out;
        const char* mentions;
    } cases[] = {
        {"/dev/full", &full, "/dev/full"},
        {"disk filling up", &filling, "disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        Trace trace(c.out);
        QStringList reports;
        trace.SetFailureHandler([&](const QString& text) { reports << text; });
        r.bus.SetTrace(&trace);
        r.bus.BusReset();
        r.bus.WriteByte(0xCC);
        r.bus.WriteByte(0x33);
        r.bus.WriteByte(0x44);
        r.bus.ProgramPulse();
        EXPECT_TRUE(trace.failed());
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains(QLatin1String(c.mentions))) << reports[0].toStdString();
        EXPECT_TRUE(reports[0].contains(QLatin1String("Tracing has stopped")));
        // The bus went on regardless.
        EXPECT_EQ(r.ops().size(), 7);
    }
    EXPECT_EQ(filling.written, "0.000 RESET\n0.000 W CC\n0.000");
}

}  // namespace
}  // namespace zv

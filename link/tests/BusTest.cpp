#include "link/Bus.h"
#include "link/BusRun.h"
#include "link/Trace.h"
#include "link/tests/Recorder.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <unistd.h>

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
    trace.Flush();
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

TEST(BusEvents, EveryTracedOperationIsReadBackFromItsNameAndNothingElseIs) {
    for (BusOp op : {BusOp::Reset, BusOp::Write, BusOp::Read, BusOp::WriteBit, BusOp::ReadBit,
                     BusOp::Switch, BusOp::Wait}) {
        EXPECT_EQ(BusOpFromName(BusOpName(op)), op) << BusOpName(op);
    }
    // The trace never carries a failure; names are matched whole and as written.
    for (const char* name : {"ERROR", "", "w", "WB", "WBITS", "RESET ", "WRITE"}) {
        EXPECT_EQ(BusOpFromName(name), std::nullopt) << name;
    }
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
    const QStringList expected =
        Ops().Reset().W({0xCC}).R({0x5A}).Add("WBIT 1").Add("RBIT 0").Pulse().lines();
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

// A failed switch is told to the listeners where it happened, and it is what the pulse throws.
TEST(Bus, AFailedSwitchIsHeardInPlaceAndPropagates) {
    struct Case {
        const char* what;
        int failCall;
        QStringList heard;
    };
    const Case cases[] = {
        {"switch-on fails", 1, {"0.000 SWITCH 1", "0.000 ERROR switch failed", "0.000 SWITCH 0"}},
        {"switch-off fails once",
         2,
         {"0.000 SWITCH 1", "0.000 WAIT 0.070", "70.000 SWITCH 0", "70.000 ERROR switch failed",
          "70.000 SWITCH 0"}},
    };
    for (const Case& c : cases) {
        FailingSwitchAdapter adapter;
        adapter.failCall = c.failCall;
        VirtualClock clock;
        Bus bus(adapter, clock);
        EventLog log;
        bus.AddListener(&log);
        try {
            bus.ProgramPulse();
            ADD_FAILURE() << c.what << ": no failure came out";
        } catch (const AdapterError& e) {
            EXPECT_STREQ(e.what(), "switch failed") << c.what;
        }
        EXPECT_EQ(log.lines, c.heard) << c.what;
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
    trace.Flush();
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
        trace.Flush();
        EXPECT_TRUE(trace.failed());
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains(QLatin1String(c.mentions))) << reports[0].toStdString();
        EXPECT_TRUE(reports[0].contains(QLatin1String("Tracing has stopped")));
        // The bus went on regardless.
        EXPECT_EQ(r.ops().size(), 7);
    }
    EXPECT_EQ(filling.written, "0.000 RESET\n0.000 W CC\n0.000");
}

// A pipe whose reader has gone: the trace stops and says why; the program goes on (SIGPIPE would
// have ended it, in the middle of a pulse as like as not).
TEST(Trace, APipeWithoutAReaderStopsTheTraceNotTheProgram) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    QFile pipe;
    ASSERT_TRUE(pipe.open(ends[1], QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle));
    Recorder r;
    Trace trace(&pipe);
    QStringList reports;
    trace.SetFailureHandler([&](const QString& text) { reports << text; });
    r.bus.SetTrace(&trace);
    r.bus.WriteByte(0xCC);
    r.bus.ProgramPulse();
    trace.Flush();
    EXPECT_TRUE(trace.failed());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("Broken pipe")) << reports[0].toStdString();
    EXPECT_EQ(r.ops(), (QStringList{"W CC", "SWITCH 1", "WAIT 0.070", "SWITCH 0"}));
}

// Lets its writer through only when opened: a pipe nobody reads yet, a stalled network disk.
class GatedDevice final : public QIODevice {
public:
    GatedDevice() { open(QIODevice::WriteOnly); }
    void Release() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        gate_.notify_all();
    }
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        std::unique_lock lock(mutex_);
        gate_.wait(lock, [this] { return open_; });
        written.append(data, static_cast<qsizetype>(size));
        return size;
    }

private:
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = false;
};

// The bus never waits for the trace: with the trace's file blocked, every step and the pulse go
// through at once, and the lines follow later, complete and in order, with the times the steps
// happened at.
TEST(Trace, ABlockedTraceHoldsNeitherTheBusNorThePulse) {
    Recorder r;
    GatedDevice gated;
    Trace trace(&gated);
    r.bus.SetTrace(&trace);
    r.bus.BusReset();
    r.bus.WriteByte(0xCC);
    r.bus.ProgramPulse();
    r.bus.SettleDelay(0.07);
    EXPECT_EQ(r.ops(),
              (QStringList{"RESET", "W CC", "SWITCH 1", "WAIT 0.070", "SWITCH 0", "WAIT 0.070"}));
    gated.Release();
    trace.Flush();
    EXPECT_EQ(gated.written,
              "0.000 RESET\n0.000 W CC\n0.000 SWITCH 1\n0.000 WAIT 0.070\n70.000 SWITCH 0\n"
              "70.000 WAIT 0.070\n");
    EXPECT_FALSE(trace.failed());
}

// Between switching on and off no listener runs (a listener may block or allocate): they hear of
// the on-time and the switch-off once the adapter has switched off.
TEST(Bus, ListenersHearOfThePulseOnlyOnceTheVoltageIsOff) {
    Recorder r;
    struct Heard final : BusListener {
        QStringList& ops;
        explicit Heard(QStringList& o) : ops(o) {}
        void OnBusEvent(const BusEvent& e) override { ops << "heard " + BusEventLine(e); }
    } heard(r.adapter.ops);
    r.bus.AddListener(&heard);
    r.bus.ProgramPulse();
    EXPECT_EQ(r.ops(), (QStringList{"heard 0.000 SWITCH 1", "SWITCH 1", "WAIT 0.070", "SWITCH 0",
                                    "heard 0.000 WAIT 0.070", "heard 70.000 SWITCH 0"}));
}

// A trace that falls too far behind stops, says so once, and ends cleanly: every line before the
// point where it stopped is written, none after it.
TEST(Trace, ATraceThatCannotKeepUpStopsCleanly) {
    Recorder r;
    GatedDevice gated;
    Trace trace(&gated, 3);
    QStringList reports;
    trace.SetFailureHandler([&](const QString& text) { reports << text; });
    r.bus.SetTrace(&trace);
    for (int i = 0; i < 6; ++i) {
        r.bus.WriteByte(i);
    }
    EXPECT_TRUE(trace.failed());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("cannot keep up")) << reports[0].toStdString();
    EXPECT_EQ(r.ops().size(), 6);  // the bus went on
    gated.Release();
    trace.Flush();
    // Three lines waited; the writer may have taken a batch before them.
    const QList<QByteArray> lines = gated.written.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_LE(lines.size(), 6);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "0.000 W " + QByteArray::number(i).rightJustified(2, '0'));
    }
    EXPECT_EQ(lines.last(), "");
    EXPECT_EQ(reports.size(), 1);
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
    bool failed = false;
    try {
        bus.Run(run);
    } catch (const AdapterError&) {
        failed = true;
    }
    bus.SetTrace(nullptr);
    trace.Flush();
    return QString::fromLatin1(out.data()) + (failed ? QStringLiteral("failed\n") : QString());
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
    trace.Flush();
    EXPECT_EQ(QString::fromLatin1(out.data()).count(QStringLiteral("WAIT 0.010")), 3);
}

}  // namespace
}  // namespace zv

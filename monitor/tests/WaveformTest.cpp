// The traffic as a waveform: the slot timings, where each step lands, the minimum waits, the pulse
// line, the file itself, and whole sessions read back with the project's reader and with sigrok's
// single-wire decoder.

#include "link/RomCommands.h"
#include "monitor/TraceReader.h"
#include "monitor/Waveform.h"
#include "monitor/tests/MonitorRig.h"
#include "testing/Files.h"
#include "testing/VcdReader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

namespace zv::monitor::testing {
namespace {

using zv::testing::ReadVcd;
using zv::testing::VcdChange;
using zv::testing::VcdDump;

// A step has no wait duration and no message.
BusEvent Step(double ms, BusOp op, int value = 0) {
    return BusEvent{ms, op, value, 0.0, {}};
}

// ms is the stamp at which the wait was logged, and seconds is its length.
BusEvent Wait(double ms, double seconds) {
    return BusEvent{ms, BusOp::Wait, 0, seconds, {}};
}

// Writes the events as VCD into memory and parses them back, so tests compare parsed signals
// rather than text. A failed write or parse fails the test and yields an empty dump.
VcdDump Dump(const std::vector<BusEvent>& events) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_TRUE(WriteWaveform(events, out, QStringLiteral("zv3840 test"), &error))
        << error.toStdString();
    std::optional<VcdDump> dump = ReadVcd(out.data(), &error);
    EXPECT_TRUE(dump.has_value()) << error.toStdString() << "\n" << out.data().toStdString();
    return dump.value_or(VcdDump{});
}

// "0@1000 1@1480": a signal's changes after its value at time 0.
std::string Changes(const VcdDump& dump, const QString& signal) {
    // An unknown signal gives a text that no expected change list equals, so the comparison fails
    // and shows the name.
    const auto found = dump.wires.find(signal);
    if (found == dump.wires.end()) {
        return "no signal " + signal.toStdString();
    }
    std::string text;
    for (const VcdChange& c : found->second) {
        // Only the first change, and only when it is at time 0, is the initial value and is
        // skipped.
        if (c.time == 0 && &c == &found->second.front()) {
            continue;
        }
        // Each change is written as value@time in microseconds, separated by spaces.
        text += (text.empty() ? "" : " ") + std::string(1, c.value) + "@" + std::to_string(c.time);
    }
    return text;
}

// Each step is stamped at 1 ms, which is 1000 us. A reset holds the bus low for 480 us; an
// answered presence is low from 1510 to 1630, or 'x' when unknown, and the slot ends at 1980. A
// bit slot lasts 70 us and is low for 6 us for a one, 60 for a written zero and 30 for a read
// zero. Writing 0x81 least significant bit first gives one 6, six 60s and one 6, and ends at 1000
// + 8 * 70 = 1560.
TEST(Waveform, DrawsEachStepWithTheStandardSlotTimings) {
    struct Case {
        const char* what;
        BusEvent event;
        const char* bus;  // from a step at 1 ms
        long long end;
    };
    const Case cases[] = {
        {"reset, presence", Step(1, BusOp::Reset, 1), "0@1000 1@1480 0@1510 1@1630", 1980},
        {"reset, no presence", Step(1, BusOp::Reset, 0), "0@1000 1@1480", 1980},
        {"reset from a trace file", Step(1, BusOp::Reset, -1), "0@1000 1@1480 x@1510 1@1630", 1980},
        {"write 1", Step(1, BusOp::WriteBit, 1), "0@1000 1@1006", 1070},
        {"write 0", Step(1, BusOp::WriteBit, 0), "0@1000 1@1060", 1070},
        {"read 1", Step(1, BusOp::ReadBit, 1), "0@1000 1@1006", 1070},
        {"read 0: the device holds the wire", Step(1, BusOp::ReadBit, 0), "0@1000 1@1030", 1070},
        {"byte written, least significant bit first", Step(1, BusOp::Write, 0x81),
         "0@1000 1@1006 0@1070 1@1130 0@1140 1@1200 0@1210 1@1270 0@1280 1@1340 0@1350 1@1410 "
         "0@1420 1@1480 0@1490 1@1496",
         1560},
        {"byte read", Step(1, BusOp::Read, 0x7E),
         "0@1000 1@1030 0@1070 1@1076 0@1140 1@1146 0@1210 1@1216 0@1280 1@1286 0@1350 1@1356 "
         "0@1420 1@1426 0@1490 1@1520",
         1560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VcdDump dump = Dump({c.event});
        EXPECT_EQ(dump.timescale, QStringLiteral("1us"));
        EXPECT_EQ(Changes(dump, QString::fromLatin1(kBusSignal)), c.bus);
        // Without a Switch event, the pulse line keeps its initial value.
        EXPECT_EQ(Changes(dump, QString::fromLatin1(kPulseSignal)), "");
        EXPECT_EQ(dump.end, c.end);
    }
}

// The first falling edge of each step: where it landed.
std::vector<long long> Falls(const VcdDump& dump) {
    // Starts at '1', the idle level, so the very first drop counts; a change from '1' to 'x' also
    // counts as a fall.
    std::vector<long long> falls;
    char level = '1';
    for (const VcdChange& c : dump.wires.at(QString::fromLatin1(kBusSignal))) {
        if (level == '1' && c.value != '1') {
            falls.push_back(c.time);
        }
        level = c.value;
    }
    return falls;
}

// A slot starts at the later of its stamp and the end of the slot before, plus any waits. For
// example, a 70 ms wait after a slot ending at 1070 makes the next fall 71070 rather than the
// stamp 71000. A 2 ms wait stamped at 2000 runs to 4000. A step stamped at 0 falls at 1, because
// time 0 holds the idle value.
TEST(Waveform, StepsStartAtTheirTimeOrAfterTheSlotBeforeAndWaitsAreNeverShortened) {
    struct Case {
        const char* what;
        std::vector<BusEvent> events;
        std::vector<long long> falls;
    };
    const Case cases[] = {
        {"steps stamped at one time follow each other",
         {Step(1, BusOp::WriteBit, 1), Step(1, BusOp::ReadBit, 1), Step(1, BusOp::WriteBit, 0)},
         {1000, 1070, 1140}},
        {"a step later than the slot before starts at its time",
         {Step(1, BusOp::WriteBit, 1), Step(5, BusOp::ReadBit, 1)},
         {1000, 5000}},
        {"a wait counts from the end of the slot before, not from its stamp",
         {Step(1, BusOp::WriteBit, 1), Wait(1, 0.070), Step(71, BusOp::WriteBit, 1)},
         {1000, 71070}},
        {"a wait stamped later than the slot's end counts from the stamp",
         {Step(1, BusOp::WriteBit, 1), Wait(2, 0.002), Step(3, BusOp::WriteBit, 1)},
         {1000, 4000}},
        {"time going back (two traces joined) never goes back on the wire",
         {Step(10, BusOp::WriteBit, 1), Step(2, BusOp::WriteBit, 1)},
         {10000, 10070}},
        {"an adapter failure puts nothing on the wire",
         {Step(1, BusOp::WriteBit, 1), BusEvent{1, BusOp::Error, 0, 0.0, QStringLiteral("gone")},
          Step(1, BusOp::WriteBit, 1)},
         {1000, 1070}},
        {"a step at time 0 starts after the idle wire at 0", {Step(0, BusOp::WriteBit, 0)}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Falls(Dump(c.events)), c.falls);
    }
}

TEST(Waveform, PulseLineIsOnFromSwitchToSwitchForAtLeastTheHold) {
    // As Bus::ProgramPulse logs it, right after the write frame's last byte.
    const VcdDump dump =
        Dump({Step(1, BusOp::Write, 0xFB), Wait(1, 0.002), Step(3, BusOp::Switch, 1),
              Wait(3, 0.070), Step(73, BusOp::Switch, 0), Step(73, BusOp::Read, 0xFB),
              // A second switch-off (the way out after a failure) changes nothing.
              Step(80, BusOp::Switch, 0)});
    // The byte ends at 1560; the 2 ms wait then runs to 3560, later than the stamp 3000.
    EXPECT_EQ(Changes(dump, QString::fromLatin1(kPulseSignal)), "1@3560 0@73560");
    // Falls 0 to 7 are the bits of the written byte, so fall 8 is the read-back's first bit, which
    // starts when the pulse goes off.
    EXPECT_EQ(Falls(dump).at(8), 73560);  // the read-back follows the pulse
}

// No events: the bus and pulse signals only, bus high, pulse low, and the dump ending at 0.
TEST(Waveform, EmptyTrafficIsAnIdleWire) {
    const VcdDump dump = Dump({});
    EXPECT_EQ(dump.wires.size(), 2u);
    EXPECT_EQ(Changes(dump, QString::fromLatin1(kBusSignal)), "");
    EXPECT_EQ(dump.wires.at(QString::fromLatin1(kBusSignal)).front().value, '1');
    EXPECT_EQ(dump.wires.at(QString::fromLatin1(kPulseSignal)).front().value, '0');
    EXPECT_EQ(dump.end, 0);
}

// Takes limit bytes, then fails every write, as a full disk does.
class FullDevice final : public QIODevice {
public:
    // Opened here so it can be handed straight to the writer.
    explicit FullDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write that would go past the limit is refused whole, with the error text that
    // WriteWaveform must pass on.
    qint64 writeData(const char*, qint64 size) override {
        if (taken_ + size > limit_) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken_ += size;
        return size;
    }

private:
    qint64 limit_;
    qint64 taken_ = 0;
};

TEST(Waveform, AFailedWriteIsReportedNeverTakenForDone) {
    // With limits 0, 300 and 600, the output fails at its very start and at two later points; each
    // time the device's own error must come back.
    for (const qint64 limit : {qint64{0}, qint64{300}, qint64{600}}) {
        SCOPED_TRACE(limit);
        FullDevice full(limit);
        QString error;
        EXPECT_FALSE(WriteWaveform({Step(1, BusOp::Reset, 1), Step(1, BusOp::Write, 0xCC),
                                    Wait(1, 0.07), Step(71, BusOp::Read, 0x00)},
                                   full, {}, &error));
        EXPECT_EQ(error, QStringLiteral("No space left on device"));
    }
}

// Saving over an existing world-readable file leaves a complete file readable and writable by its
// owner only.
TEST(Waveform, SavedFileIsWholeAndReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bus.vcd"));
    ASSERT_TRUE(zv::testing::WriteFile(path, "old contents"));
    ASSERT_TRUE(QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QString error;
    WaveformSummary summary;
    ASSERT_TRUE(SaveWaveform({Step(1, BusOp::Reset, 1), Step(1, BusOp::Write, 0xCC)}, path,
                             QStringLiteral("zv3840 test"), &error, &summary))
        << error.toStdString();
    // Nine slots: the reset and the eight bits of 0xCC. The end is the reset start at 1000, its
    // 980 us slot and eight 70 us bit slots: 2540.
    EXPECT_EQ(summary.slotCount, 9);
    EXPECT_EQ(summary.endUs, 1000 + 980 + 8 * 70);
    struct stat mode {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &mode), 0);
    // The old file's permissions, including read by others, are not kept.
    EXPECT_EQ(mode.st_mode & 0777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<VcdDump> dump = ReadVcd(file.readAll(), &error);
    ASSERT_TRUE(dump.has_value()) << error.toStdString();
    EXPECT_EQ(dump->end, summary.endUs);

    // Nowhere to write: said so, nothing left behind.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/bus.vcd"));
    error.clear();
    // The parent folder does not exist: the save must fail, give a message and create no file.
    EXPECT_FALSE(SaveWaveform({}, missing, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// ---- whole sessions ----

long long Us(double ms) {
    // Rounds to the nearest microsecond, so a stamp such as 70.512 ms compares exactly with VCD
    // times.
    return std::llround(ms * 1000.0);
}

struct LowPulse {
    long long start;
    long long length;
    char level;  // '0', or 'x' for a presence answer not known
};

// A pulse runs from the change that leaves '1' to the change that returns to '1'. A change between
// '0' and 'x' inside it does not start a new pulse, and a pulse not back at '1' by the end keeps
// length 0.
std::vector<LowPulse> LowPulses(const std::vector<VcdChange>& bus) {
    std::vector<LowPulse> pulses;
    char level = '1';
    for (const VcdChange& c : bus) {
        if (level == '1' && c.value != '1') {
            pulses.push_back({c.time, 0, c.value});
        } else if (level != '1' && c.value == '1') {
            pulses.back().length = c.time - pulses.back().start;
        }
        level = c.value;
    }
    return pulses;
}

// Checks the waveform slot by slot against the events it came from: every step has its slots
// with the standard low times, none starts before the step's time or inside the slot before it,
// every wait keeps the wire idle at least as long as asked, and the programming pulse line is on
// exactly for the switch-on to the switch-off, no shorter than the hold between them.
void ExpectSlotsMatch(const std::vector<BusEvent>& events, const VcdDump& dump) {
    const std::vector<LowPulse> pulses = LowPulses(dump.wires.at(QString::fromLatin1(kBusSignal)));
    const std::vector<VcdChange>& pulseLine = dump.wires.at(QString::fromLatin1(kPulseSignal));
    // next is the index of the next low pulse that an event must claim, in time order.
    std::size_t next = 0;
    std::size_t nextSwitch = 1;  // after the value at time 0
    // Tracks the same rule the writer follows: a slot starts no earlier than both this value and
    // its own stamp.
    long long free = 0;  // the earliest a slot may start: the end of the one before, plus waits
    long long switchedOn = -1;
    double heldFor = 0.0;  // waits asked for while the pulse is on
    // Claims the next low pulse for e and checks its low time, its level and its start against
    // both the stamp and free. It then moves free to the pulse start plus the full slot length.
    auto slot = [&](const BusEvent& e, long long low, char level, long long length) {
        ASSERT_LT(next, pulses.size()) << "no slot for " << BusEventLine(e).toStdString();
        const LowPulse& p = pulses[next++];
        SCOPED_TRACE(BusEventLine(e).toStdString() + " at " + std::to_string(p.start) + " us");
        EXPECT_EQ(p.length, low);
        EXPECT_EQ(p.level, level);
        EXPECT_GE(p.start, Us(e.ms));
        EXPECT_GE(p.start, free);
        free = p.start + length;
    };
    for (const BusEvent& e : events) {
        switch (e.op) {
            case BusOp::Reset: {
                slot(e, slot::kResetLowUs, '0', slot::kResetSlotUs);
                // The reset pulse's start, recovered from the free value that slot just set.
                const long long start = free - slot::kResetSlotUs;
                // Value 0 means nobody answered, so no second pulse is expected. A positive value
                // expects a '0' pulse, and the -1 read from a trace file expects an 'x'. The
                // presence must begin 15 to 60 us after the reset low ends and last 60 to 240 us.
                if (e.value != 0) {
                    ASSERT_LT(next, pulses.size());
                    const LowPulse& presence = pulses[next++];
                    EXPECT_EQ(presence.level, e.value > 0 ? '0' : 'x');
                    EXPECT_GE(presence.start, start + slot::kResetLowUs + 15);
                    EXPECT_LE(presence.start, start + slot::kResetLowUs + 60);
                    EXPECT_GE(presence.length, 60);
                    EXPECT_LE(presence.length, 240);
                }
                break;
            }
            case BusOp::Write:
            case BusOp::Read:
                for (int bit = 0; bit < 8; ++bit) {
                    // Bits go least significant first. A one has the short low time; a zero has
                    // the long written low or, when read, the shorter low time of a device holding
                    // the wire.
                    const bool one = ((e.value >> bit) & 1) != 0;
                    slot(e,
                         one                   ? slot::kShortLowUs
                         : e.op == BusOp::Read ? slot::kReadZeroLowUs
                                               : slot::kLongLowUs,
                         '0', slot::kBitSlotUs);
                }
                break;
            case BusOp::WriteBit:
                slot(e, e.value != 0 ? slot::kShortLowUs : slot::kLongLowUs, '0', slot::kBitSlotUs);
                break;
            case BusOp::ReadBit:
                slot(e, e.value != 0 ? slot::kShortLowUs : slot::kReadZeroLowUs, '0',
                     slot::kBitSlotUs);
                break;
            case BusOp::Wait:
                // A wait runs from the later of free and its stamp, as the writer counts it.
                free = std::max(free, Us(e.ms)) + Us(e.seconds * 1000.0);
                // Only waits made while the pulse is on count toward the hold.
                if (switchedOn >= 0) {
                    heldFor += e.seconds;
                }
                break;
            case BusOp::Switch:
                // A switch to the level already set draws nothing, as with a second switch-off.
                if ((e.value != 0) == (switchedOn >= 0)) {
                    break;  // no change of level
                }
                ASSERT_LT(nextSwitch, pulseLine.size()) << BusEventLine(e).toStdString();
                EXPECT_EQ(pulseLine[nextSwitch].value, e.value != 0 ? '1' : '0');
                // A pulse-line change may not come before the end of the previous slot and waits,
                // nor before its stamp.
                EXPECT_GE(pulseLine[nextSwitch].time, std::max(free, Us(e.ms)));
                if (e.value != 0) {
                    switchedOn = pulseLine[nextSwitch].time;
                    heldFor = 0.0;
                } else {
                    // The pulse must stay on at least as long as the waits asked for between its
                    // switch-on and switch-off.
                    EXPECT_GE(pulseLine[nextSwitch].time - switchedOn, Us(heldFor * 1000.0));
                    switchedOn = -1;
                }
                // The next slot cannot start before this pulse-line change.
                free = std::max(free, pulseLine[nextSwitch].time);
                ++nextSwitch;
                break;
            case BusOp::Error:
                break;
        }
    }
    // Every low pulse and pulse-line change must be accounted for, and the dump must not end
    // before the last slot or wait.
    EXPECT_EQ(next, pulses.size()) << "slots the events do not have";
    EXPECT_EQ(nextSwitch, pulseLine.size()) << "pulse changes the events do not have";
    EXPECT_GE(dump.end, free);
}

// A session with every kind of step: a search among three devices (bit triplets), Match ROM and
// a page read, an OTP byte programmed with its pulse, the status read.
std::vector<BusEvent> Session(MonitorRig& rig) {
    const std::vector<RomId> found = SearchBus(*rig.link);
    EXPECT_EQ(found.size(), 3u);
    rig.link->SetMode(AddressingMode::MultipleDevices);
    rig.link->SetSelectedRomId(found.at(1));
    rig.device->ReadMemoryPage(0x20);
    EXPECT_TRUE(rig.device->WriteMemoryByte(MemoryArea::Otp, 0x05, 0x5A));
    EXPECT_TRUE(rig.device->ReadStatus({}));
    return rig.log.events;
}

// The live events and the events read from the file are each checked; the file's resets have
// unknown presence, so their answers are 'x'.
TEST(Waveform, SessionFromTheTraceFileMatchesItSlotBySlot) {
    MonitorRig rig(3);
    const std::vector<BusEvent> live = Session(rig);
    QByteArray text = rig.TraceText();
    QBuffer in(&text);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const TraceContents contents = ReadTrace(in);
    ASSERT_TRUE(contents.problems.isEmpty()) << contents.problems.join(u'\n').toStdString();
    ASSERT_EQ(contents.events.size(), live.size());

    for (const std::vector<BusEvent>* events : {&contents.events, &live}) {
        SCOPED_TRACE(events == &live ? "live events" : "trace file");
        ExpectSlotsMatch(*events, Dump(*events));
    }
}

// sigrok's single-wire link decoder on the dump: its resets, presence answers and bits.
QStringList SigrokLink(const QString& vcd) {
    // Searches PATH; a missing tool counts as a test failure rather than a skip.
    const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrok.isEmpty()) {
        ADD_FAILURE() << "sigrok-cli is missing (scripts/deps.sh installs it)";
        return {};
    }
    QProcess process;
    // -I vcd sets the input format, -i the file, -P the single-wire link decoder with its owr
    // channel mapped to the dump's "bus" signal, and -A limits the output to that decoder's
    // annotations.
    process.start(sigrok, {QStringLiteral("-I"), QStringLiteral("vcd"), QStringLiteral("-i"), vcd,
                           QStringLiteral("-P"), QStringLiteral("onewire_link:owr=bus"),
                           QStringLiteral("-A"), QStringLiteral("onewire_link")});
    // Waits up to 120 s; a timeout or a non-zero exit is a failure.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        ADD_FAILURE() << "sigrok-cli failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    QStringList annotations;
    for (const QString& line :
         QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // Each output line starts with the decoder name and ": "; section from 1 to the end keeps
        // everything after that, such as "Presence: true".
        annotations << line.section(QStringLiteral(": "), 1);
    }
    return annotations;
}

// The annotations expected in order. Each reset gives "Reset" and then a presence that is true
// only for a positive value. A byte gives eight bits, least significant first, and waits, switches
// and errors give nothing.
QStringList ExpectedLink(const std::vector<BusEvent>& events) {
    QStringList expected;
    for (const BusEvent& e : events) {
        switch (e.op) {
            case BusOp::Reset:
                expected << QStringLiteral("Reset")
                         << (e.value > 0 ? QStringLiteral("Presence: true")
                                         : QStringLiteral("Presence: false"));
                break;
            case BusOp::Write:
            case BusOp::Read:
                for (int bit = 0; bit < 8; ++bit) {
                    expected << QStringLiteral("Bit: %1").arg((e.value >> bit) & 1);
                }
                break;
            case BusOp::WriteBit:
            case BusOp::ReadBit:
                expected << QStringLiteral("Bit: %1").arg(e.value);
                break;
            default:
                break;
        }
    }
    return expected;
}

TEST(Waveform, SigrokDecodesTheSameResetsPresenceAndBits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MonitorRig rig(3);
    std::vector<BusEvent> events = Session(rig);
    // And a bus where nobody answers the reset.
    MonitorRig empty(0);
    EXPECT_TRUE(SearchBus(*empty.link).empty());
    // The second bus's events are shifted to 10 ms after the session's last stamp, so on the wire
    // they follow the session.
    const double later = events.back().ms + 10.0;
    for (BusEvent e : empty.log.events) {
        e.ms += later;
        events.push_back(e);
    }

    const QString path = dir.filePath(QStringLiteral("session.vcd"));
    QString error;
    ASSERT_TRUE(SaveWaveform(events, path, {}, &error)) << error.toStdString();
    const QStringList decoded = SigrokLink(path);
    const QStringList expected = ExpectedLink(events);
    // Guards against two lists that match only because both are nearly empty.
    ASSERT_GT(expected.size(), 600);
    EXPECT_EQ(decoded.size(), expected.size());
    for (qsizetype i = 0; i < std::min(decoded.size(), expected.size()); ++i) {
        // Stops at the first mismatch, so a single misalignment does not flood the output.
        ASSERT_EQ(decoded[i], expected[i]) << "annotation " << i;
    }
}

}  // namespace
}  // namespace zv::monitor::testing

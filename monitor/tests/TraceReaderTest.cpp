// Trace files read back into events, and decoded the same way as the live events.

#include "monitor/RowText.h"
#include "monitor/TraceDecoder.h"
#include "monitor/TraceReader.h"
#include "monitor/tests/MonitorRig.h"
#include "testing/Files.h"
#include "testing/TraceCopies.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace zv::monitor::testing {
namespace {

// Each case parses one line in the form the trace writes. A RESET line reads back with value -1,
// because the file does not say whether a device answered. A WAIT line keeps value 0 and carries
// its duration in seconds. The last case shows that lower-case hex and a trailing carriage return
// are both accepted.
TEST(ParseTraceLine, ReadsEveryLineTheTraceWrites) {
    struct Case {
        const char* line;
        BusOp op;
        int value;
        double seconds;
    };
    const Case cases[] = {
        {"0.000 RESET", BusOp::Reset, -1, 0.0},     {"70.512 W CC", BusOp::Write, 0xCC, 0.0},
        {"70.512 R 0A", BusOp::Read, 0x0A, 0.0},    {"1.5 WBIT 1", BusOp::WriteBit, 1, 0.0},
        {"1.5 RBIT 0", BusOp::ReadBit, 0, 0.0},     {"2.000 SWITCH 1", BusOp::Switch, 1, 0.0},
        {"3.000 WAIT 0.070", BusOp::Wait, 0, 0.07}, {"3.000 W cc\r", BusOp::Write, 0xCC, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<BusEvent> e = ParseTraceLine(QString::fromLatin1(c.line));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->op, c.op);
        EXPECT_EQ(e->value, c.value);
        EXPECT_DOUBLE_EQ(e->seconds, c.seconds);
    }
    // The time stamp comes back as written, in milliseconds.
    EXPECT_DOUBLE_EQ(ParseTraceLine(u"70.512 W CC")->ms, 70.512);
}

// Refused lines include a missing, non-numeric, negative or non-finite time, and a byte that is
// not exactly two hex digits. Bit and switch values other than 0 or 1, a negative or NaN wait, a
// word after the value or after RESET, and ERROR and PULSE lines are refused as well.
TEST(ParseTraceLine, RefusesWhatTheTraceNeverWrites) {
    for (const char* line : {"",
                             "RESET",
                             "70.5",
                             "x W CC",
                             "-1 W CC",
                             "nan W CC",
                             "inf WAIT 1",
                             "1 W",
                             "1 W C",
                             "1 W CCC",
                             "1 W GG",
                             "1 R 100",
                             "1 WBIT 2",
                             "1 SWITCH -1",
                             "1 WAIT -0.1",
                             "1 WAIT nan",
                             "1 RESET 1",
                             "1 W CC DD",
                             "1 ERROR adapter gone",
                             "1 PULSE 1"}) {
        EXPECT_FALSE(ParseTraceLine(QString::fromLatin1(line)).has_value()) << line;
    }
}

TEST(ReadTrace, NamesTheLinesItLeftOut) {
    QByteArray text = "0.000 RESET\n\nnot a line\n70.000 W CC\n";
    text += QByteArray(10000, 'x') + "\n70.000 R FF";  // an overlong line, then no final newline
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    const TraceContents contents = ReadTrace(in);
    EXPECT_EQ(contents.events.size(), 3u);
    EXPECT_EQ(contents.problems,
              QStringList({"line 3: not a trace line", "line 5: not a trace line"}));
}

// The trace file written beside the live events decodes to the same rows; only whether a device
// answered the reset is not in the file.
TEST(ReadTrace, TheFileDecodesLikeTheLiveEvents) {
    // Three simulated devices, so the search has to branch and the ROM ID read below collides.
    MonitorRig rig(3);
    SearchBus(*rig.link);
    rig.link->ReadRomId();  // three devices answer at once: the ID's CRC fails
    rig.device->ReadMemoryPage(0);
    rig.device->ContinueReadPage();
    rig.device->WriteMemoryBlock(MemoryArea::Page4, std::vector<int>(32, 0x5A), {}, {});
    rig.device->WriteStatusByte(0x00, 0x7F);
    rig.device->WriteControl(0x10);
    rig.device->WriteMessage(std::array<int, 20>{});

    // TraceText flushes the trace first, so the buffer holds every event logged so far.
    QByteArray text = rig.TraceText();
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    const TraceContents contents = ReadTrace(in);
    EXPECT_TRUE(contents.problems.isEmpty());
    // Rows can only line up if the file gives back exactly one event per live event.
    ASSERT_EQ(contents.events.size(), rig.log.events.size());
    Transcript fromFile;
    for (const BusEvent& e : contents.events) {
        fromFile.Add(e);
    }
    fromFile.Close();
    fromFile.DecodeAll();
    const std::vector<Transaction> live = rig.Rows();
    ASSERT_EQ(fromFile.frameCount(), live.size());
    bool sawFailure = false;
    for (std::size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        const Transaction& a = live[i];
        const Transaction b = RowTexts(fromFile.frame(i));
        // Live resets record the presence answer, while file resets leave it unknown. Apart from
        // that text, each row line must match exactly.
        EXPECT_EQ(a.reset, "Reset, presence");
        EXPECT_EQ(b.reset, "Reset");
        EXPECT_EQ(RowLine(a).replace("Reset, presence", "Reset"), RowLine(b));
        sawFailure = sawFailure || a.failed();
    }
    // Makes sure the comparison covered at least one failing row, such as the colliding ROM ID
    // read.
    EXPECT_TRUE(sawFailure);
}

// What `zv3840 decode` prints: the trace read frame by frame, a line per frame, with --steps its
// events under it.
QStringList Decoded(QByteArray text, bool steps, QStringList* problems = nullptr) {
    // text is taken by value so that the QBuffer reads from a copy local to this call.
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    TraceDecoder decoder(in, steps);
    QStringList lines;
    // Next yields one finished frame at a time until the trace runs out.
    while (decoder.Next()) {
        lines << RowLine(decoder.frame());
        if (steps) {
            lines << StepLines(decoder.events(), decoder.notes(), decoder.frame());
        }
    }
    if (problems != nullptr) {
        *problems = decoder.reader().problems();
    }
    return lines;
}

TEST(TraceDecoder, PrintsOneLinePerFrameAndTheStepsUnderIt) {
    MonitorRig rig;
    rig.link->ReadRomId();
    QStringList problems;
    EXPECT_EQ(Decoded(rig.TraceText() + "garbage\n", false, &problems),
              QStringList({"       0.000 ms      70.000 ms  Reset | Read ROM (0x33) DE AB CD "
                           "EF 12 34 56 09 | CRC ok | waits 0.070 s in 1 | ok"}));
    EXPECT_EQ(problems, QStringList({"line 12: not a trace line"}));

    const QStringList lines = Decoded(rig.TraceText(), true);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[3], "        70.000 W 33                   Read ROM (0x33)");
    EXPECT_EQ(lines[11], "        70.000 R DE                   ROM ID CRC ok");
}

// A trace that is never in memory whole: copies of a recorded one, made as they are read.
class RepeatedTrace final : public QIODevice {
public:
    // Opened here so that the decoder can read straight away.
    RepeatedTrace(const QByteArray& text, qint64 copies) : copies_(text), count_(copies) {
        open(QIODevice::ReadOnly);
    }
    // Sequential: it has no size and no seeking, so the reader must stream it.
    bool isSequential() const override { return true; }

protected:
    // Makes copies only until size bytes are pending or all count_ copies exist, so at most about
    // one copy more than the request is held. Once everything has been handed out it returns 0,
    // which ends the stream.
    qint64 readData(char* data, qint64 size) override {
        while (pending_.size() < size && made_ < count_) {
            pending_ += copies_.Copy(made_++);
        }
        const qint64 n = std::min<qint64>(size, pending_.size());
        std::memcpy(data, pending_.constData(), static_cast<std::size_t>(n));
        pending_.remove(0, n);
        return n;
    }
    // The device is read-only; -1 refuses any write.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zv::testing::TraceCopies copies_;
    qint64 count_;
    qint64 made_ = 0;
    QByteArray pending_;
};

// However long the trace, the decoder holds the frames still open and no more: memory does not
// grow with the file.
TEST(TraceDecoder, HoldsTheOpenFramesOnlyWhateverTheTracesLength) {
    MonitorRig rig(3);
    SearchBus(*rig.link);
    rig.device->ReadMemoryPage(0);
    rig.device->WriteMessage(std::array<int, 20>{});
    rig.bus->SettleDelay(0.07);
    const QByteArray one = rig.TraceText();
    const std::size_t framesInOne = rig.Rows().size();
    constexpr qint64 kCopies = 3000;
    RepeatedTrace trace(one, kCopies);
    TraceDecoder decoder(trace);
    std::size_t frames = 0;
    std::size_t mostHeld = 0;
    std::size_t failed = 0;
    while (decoder.Next()) {
        ++frames;
        // held() is sampled after every frame, so mostHeld is the peak over the whole stream.
        mostHeld = std::max(mostHeld, decoder.held());
        failed += decoder.frame().failed() ? 1 : 0;
    }
    EXPECT_EQ(frames, framesInOne * kCopies);
    EXPECT_EQ(failed, 0u);
    EXPECT_LE(mostHeld, 3u);
    // The bytes read exceed all copies but one, so the decoder really streamed through nearly the
    // whole text.
    EXPECT_GT(decoder.reader().bytesRead(), one.size() * (kCopies - 1));
}

// Refused: a missing path, a directory, and a character device such as /dev/zero, which never
// ends.
TEST(OpenTraceFile, TakesARegularFileOrStandardInputOnly) {
    QTemporaryDir dir;
    QFile file;
    QString error;
    EXPECT_FALSE(OpenTraceFile(dir.filePath("none"), &file, &error));
    EXPECT_EQ(error, "cannot read " + dir.filePath("none") + ": no such file");
    EXPECT_FALSE(OpenTraceFile(dir.path(), &file, &error));
    EXPECT_TRUE(error.endsWith(": it is not a regular file")) << error.toStdString();
    EXPECT_FALSE(OpenTraceFile("/dev/zero", &file, &error));
    EXPECT_TRUE(error.endsWith(": it is not a regular file")) << error.toStdString();
    ASSERT_TRUE(zv::testing::WriteFile(dir.filePath("t"), "0.000 RESET\n"));
    EXPECT_TRUE(OpenTraceFile(dir.filePath("t"), &file, &error)) << error.toStdString();
}

// A field holding a quote or a comma is wrapped in quotes with its inner quotes doubled. Empty
// fields stay empty, and times get three decimals.
TEST(RowText, CsvQuotesWhatNeedsQuoting) {
    Transaction row;  // texts as a failing frame would give them
    row.startMs = 1.5;
    row.command = "Unknown command (0x12)";
    row.failures << "adapter error: port \"ttyUSB0\" gone, sorry";
    EXPECT_EQ(CsvHeader(),
              "Time (ms),Duration (ms),Reset,ROM command,Command,Address,Data,CRC,"
              "Pulses,Waits,Result");
    EXPECT_EQ(CsvRecord(row),
              "1.500,0.000,,,Unknown command (0x12),,,,,,\"adapter error: port "
              "\"\"ttyUSB0\"\" gone, sorry\"");
    EXPECT_TRUE(RowLine(row).endsWith("| FAILED: adapter error: port \"ttyUSB0\" gone, sorry"));
}

}  // namespace
}  // namespace zv::monitor::testing

// Trace files read back into events, and decoded the same way as the live events.

#include "monitor/RowText.h"
#include "monitor/TraceReader.h"
#include "monitor/tests/MonitorRig.h"
#include "testing/Files.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zv::monitor::testing {
namespace {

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
    EXPECT_DOUBLE_EQ(ParseTraceLine(u"70.512 W CC")->ms, 70.512);
}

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
    MonitorRig rig(3);
    SearchBus(*rig.link);
    rig.link->ReadRomId();  // three devices answer at once: the ID's CRC fails
    rig.device->ReadMemoryPage(0);
    rig.device->ContinueReadPage();
    rig.device->WriteMemoryBlock(MemoryArea::Page4, std::vector<int>(32, 0x5A), {}, {});
    rig.device->WriteStatusByte(0x00, 0x7F);
    rig.device->WriteControl(0x10);
    rig.device->WriteMessage(std::array<int, 20>{});

    QByteArray text = rig.TraceText();
    QBuffer in(&text);
    in.open(QIODevice::ReadOnly);
    const TraceContents contents = ReadTrace(in);
    EXPECT_TRUE(contents.problems.isEmpty());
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
        const Transaction& b = fromFile.row(i);
        EXPECT_EQ(a.reset, "Reset, presence");
        EXPECT_EQ(b.reset, "Reset");
        EXPECT_EQ(RowLine(a).replace("Reset, presence", "Reset"), RowLine(b));
        sawFailure = sawFailure || a.failed();
    }
    EXPECT_TRUE(sawFailure);
}

TEST(DecodeTraceFile, PrintsOneLinePerFrameAndTheStepsUnderIt) {
    MonitorRig rig;
    rig.link->ReadRomId();
    QTemporaryDir dir;
    const QString path = dir.filePath("bus.trace");
    ASSERT_TRUE(zv::testing::WriteFile(path, rig.TraceText() + "garbage\n"));
    QStringList lines;
    QStringList problems;
    QString error;
    ASSERT_TRUE(DecodeTraceFile(path, false, &lines, &problems, &error));
    EXPECT_EQ(lines,
              QStringList({"       0.000 ms      70.000 ms  Reset | Read ROM (0x33) DE AB CD "
                           "EF 12 34 56 09 | CRC ok | waits 0.070 s in 1 | ok"}));
    EXPECT_EQ(problems, QStringList({"line 12: not a trace line"}));

    lines.clear();
    ASSERT_TRUE(DecodeTraceFile(path, true, &lines, &problems, &error));
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[3], "        70.000 W 33                   Read ROM (0x33)");
    EXPECT_EQ(lines[11], "        70.000 R DE                   ROM ID CRC ok");

    EXPECT_FALSE(DecodeTraceFile(dir.filePath("none"), false, &lines, &problems, &error));
    EXPECT_TRUE(error.startsWith("cannot read ")) << error.toStdString();
}

TEST(RowText, CsvQuotesWhatNeedsQuoting) {
    Transaction row;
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

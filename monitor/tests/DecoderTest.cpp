// The decoder on traffic recorded from the device commands on the simulated adapter.

#include "monitor/FrameJson.h"
#include "monitor/tests/FrameSchema.h"
#include "monitor/tests/MonitorRig.h"

#include "hex/Hex.h"
#include "link/Crc8.h"
#include "link/Protocol.h"
#include "link/RomCommands.h"
#include "sim/RomIds.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <functional>
#include <vector>

namespace zv::monitor::testing {
namespace {

// Builds count byte values from (i * 37 + seed) & 0xFF, so each case gets a fixed, varied pattern.
// For example, Bytes(16, 3) starts 3, 40, 77, 114 (03 28 4D 72), and i = 7 gives 262 & 0xFF = 06.
// This is the data text the EEPROM block case expects.
std::vector<int> Bytes(int count, int seed) {
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back((i * 37 + seed) & 0xFF);
    }
    return bytes;
}

// A single Read ROM on a fresh rig gives one row. The timings come from the rig's traffic: the row
// starts at 0 ms and lasts 70 ms, which is the one 0.070 s wait it reports.
TEST(DecodeReadRom, ShowsResetPresenceAndTheIdInScreenOrder) {
    MonitorRig rig;
    ASSERT_TRUE(rig.link->ReadRomId().has_value());
    const Transaction row = rig.OnlyRow();
    EXPECT_EQ(row.reset, "Reset, presence");
    EXPECT_EQ(row.rom, "Read ROM (0x33) DE AB CD EF 12 34 56 09");
    EXPECT_EQ(row.crc, "ok");
    EXPECT_EQ(row.result(), "ok");
    EXPECT_EQ(row.waits, "0.070 s in 1");
    EXPECT_DOUBLE_EQ(row.startMs, 0.0);
    EXPECT_DOUBLE_EQ(row.durationMs, 70.0);
}

// One command run on a fresh device, with the row texts it must produce. An empty pulses string
// means no programming pulse is expected, and a null data means the data text is not compared.
struct GoodCase {
    const char* name;
    std::function<void(MonitorRig&)> run;
    const char* command;
    const char* address;
    const char* crc;
    const char* pulses;
    const char* data;  // nullptr: not checked
};

// One case per command of the command set, as the pages run them on a fresh device.
const std::vector<GoodCase>& GoodCases() {
    // Built once on first use and shared by the row test and the JSON test, so both check the same
    // commands with the same expectations.
    static const std::vector<GoodCase> cases = {
        {"read OTP",
         [](MonitorRig& r) {
             // One page read plus three continues reads four pages. That is why the address is
             // 0x00-0x7F and the CRC text has one frame check followed by four data checks.
             r.device->ReadMemoryPage(0);
             for (int p = 1; p < 4; ++p) {
                 r.device->ContinueReadPage();
             }
         },
         "ReadMemoryPage (0xC3)", "0x00-0x7F", "frame ok; data ok; data ok; data ok; data ok", "",
         nullptr},
        {"read page 4", [](MonitorRig& r) { r.device->ReadPage4(0); }, "ReadPage4 (0xFA)", "0x00",
         "frame ok; data ok", "", nullptr},
        {"read EEPROM", [](MonitorRig& r) { r.device->ReadEeprom(0); }, "ReadEeprom (0xE0)", "0x00",
         "frame ok; data ok", "", "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
        {"read CONTROL", [](MonitorRig& r) { r.device->ReadControl(); }, "ReadControl (0x88)",
         "0x00", "frame ok", "", "04 (POR)"},
        {"read digest", [](MonitorRig& r) { r.device->ReadDigest({}); }, "ReadDigest (0xDD)",
         "0x00", "frame ok; data ok", "", nullptr},
        {"read status", [](MonitorRig& r) { r.device->ReadStatus({}); }, "ReadStatus (0xAA)",
         "0x00", "frame ok; data ok", "", "FF FF FF FF FF FF FF FF"},
        {"write status", [](MonitorRig& r) { r.device->WriteStatusByte(0x00, 0xFE); },
         "WriteStatusByte (0x55)", "0x00", "ok", "70.0 ms", "FE read-back FE"},
        {"write OTP byte",
         [](MonitorRig& r) { r.device->WriteMemoryByte(MemoryArea::Otp, 0x25, 0xA5); },
         "WriteMemoryByte Otp (0x0F)", "0x25", "ok", "70.0 ms", "A5"},
        {"write page-4 byte",
         [](MonitorRig& r) { r.device->WriteMemoryByte(MemoryArea::Page4, 0x1F, 0x00); },
         "WriteMemoryByte Page4 (0xAF)", "0x1F", "ok", "70.0 ms", "00"},
        {"write EEPROM byte",
         [](MonitorRig& r) { r.device->WriteMemoryByte(MemoryArea::Eeprom, 0x05, 0x3C); },
         "WriteMemoryByte Eeprom (0x0E)", "0x05", "ok", "", "3C"},
        {"write OTP block",
         [](MonitorRig& r) {
             // 128 bytes fill every OTP address 0x00-0x7F, and each byte gets its own programming
             // pulse, hence "ok x128" and "128 x 70.0 ms".
             const std::vector<int> v = Bytes(128, 11);
             r.device->WriteMemoryBlock(MemoryArea::Otp, v, {}, {});
         },
         "WriteMemoryBlock Otp (0x0F)", "0x00-0x7F", "ok x128", "128 x 70.0 ms", nullptr},
        {"write page-4 block",
         [](MonitorRig& r) {
             // 32 bytes cover page 4 at 0x00-0x1F, so the row expects 32 CRCs and 32 pulses.
             const std::vector<int> v = Bytes(32, 5);
             r.device->WriteMemoryBlock(MemoryArea::Page4, v, {}, {});
         },
         "WriteMemoryBlock Page4 (0xAF)", "0x00-0x1F", "ok x32", "32 x 70.0 ms", nullptr},
        {"write EEPROM block",
         [](MonitorRig& r) {
             // These 16 bytes are exactly the expected data text: i = 0 gives 03 and i = 1 gives
             // 37 + 3 = 0x28.
             const std::vector<int> v = Bytes(16, 3);
             r.device->WriteMemoryBlock(MemoryArea::Eeprom, v, {}, {});
         },
         "WriteMemoryBlock Eeprom (0x0E)", "0x00-0x0F", "ok x16", "",
         "03 28 4D 72 97 BC E1 06 2B 50 75 9A BF E4 09 2E"},
        {"AUTH", [](MonitorRig& r) { r.device->WriteControl(0x01); }, "WriteControl (0x77)", "0x00",
         "ok", "", "01 (AUTH) now 06 (POR DONE)"},
        {"CLEAR", [](MonitorRig& r) { r.device->WriteControl(0x10); }, "WriteControl (0x77)",
         "0x00", "ok", "", nullptr},
        {"PROGK1", [](MonitorRig& r) { r.device->ProgramKeyHalf(0x80); }, "ProgramKeyHalf (0x77)",
         "0x00", "ok", "70.0 ms", "80 (PROGK1)"},
        {"message",
         [](MonitorRig& r) {
             // The message bytes are i * 13, which runs from 0 to 247, so each fits in a byte. The
             // 20 bytes span addresses 0x00-0x13.
             std::array<int, 20> m{};
             for (int i = 0; i < 20; ++i) {
                 m[static_cast<std::size_t>(i)] = i * 13;
             }
             r.device->WriteMessage(m);
         },
         "WriteMessage (0x22)", "0x00-0x13", "ok x20", "", nullptr},
    };
    return cases;
}

// Each case runs on its own rig, so no command inherits device state from another. The empty
// message list asserts that the command itself reported no problem before its row is read.
TEST(DecodeCommands, EveryCommandOfTheCommandSetIsOneGoodRow) {
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        c.run(rig);
        // When messages did appear, they are joined with '|' into the failure output so the cause
        // shows in the test log.
        ASSERT_TRUE(rig.messages.texts().isEmpty()) << rig.messages.texts().join('|').toStdString();
        const Transaction row = rig.OnlyRow();
        EXPECT_EQ(row.reset, "Reset, presence");
        EXPECT_EQ(row.rom, "Skip ROM (0xCC)");
        EXPECT_EQ(row.command, c.command);
        EXPECT_EQ(row.address, c.address);
        EXPECT_EQ(row.crc, c.crc);
        EXPECT_EQ(row.pulses, c.pulses);
        // A null data means the case's data text varies or is long, so only the other columns are
        // compared.
        if (c.data != nullptr) {
            EXPECT_EQ(row.data, c.data);
        }
        EXPECT_EQ(row.result(), "ok");
        EXPECT_FALSE(row.inProgress);
    }
}

// With multiple-device addressing, a reset with Match ROM on its own makes a row with an empty
// command, and the following ReadControl makes a second row. Both carry the selected ID in the
// order it was typed.
TEST(DecodeCommands, MatchRomShowsTheSelectedIdInScreenOrder) {
    MonitorRig rig;
    rig.link->SetMode(AddressingMode::MultipleDevices);
    rig.link->SetSelectedRomId(ParseRomIdText(QStringLiteral("DEABCDEF12345609")));
    rig.link->ResetMatchRom();  // "Select Device": addressing alone
    rig.device->ReadControl();
    const std::vector<Transaction> rows = rig.Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const Transaction& row : rows) {
        EXPECT_EQ(row.rom, "Match ROM (0x55) DE AB CD EF 12 34 56 09");
        EXPECT_EQ(row.result(), "ok");
    }
    EXPECT_EQ(rows[0].command, "");
    EXPECT_EQ(rows[1].command, "ReadControl (0x88)");
}

// ---- Failures ----

struct BadCase {
    const char* name;
    // The written bytes that must precede the spoilt read. In the fixes test below, two data bytes
    // serve as this match, so reads in between do not break it.
    std::vector<int> after;  // the bytes written after which a read is spoilt
    // Zero spoils the first read after the match. For example, in the EEPROM case, 17 skips the
    // frame CRC and the 16 data bytes and lands on the data CRC.
    int skip;                // which read after them
    std::function<void(MonitorRig&)> run;
    QString crc;  // empty: not checked
    const char* result;
};

// The expected CRCs are derived from the same Crc8 helpers where the value depends on data. A
// fresh EEPROM reads sixteen FF bytes, which gives the data CRC, and the page-4 case uses
// Crc8Update of block[5] at 0x05. The block is captured by value so the lambda still holds it when
// the loop runs.
TEST(DecodeFailures, ASpoiltByteShowsAsAMismatchWithTheExpectedValue) {
    const std::vector<int> block = Bytes(32, 5);
    const std::vector<BadCase> cases = {
        {"frame CRC of a page read",
         {0xC3, 0x00, 0x00},
         0,
         [](MonitorRig& r) { r.device->ReadMemoryPage(0); },
         "frame mismatch (expected B7)",
         "frame CRC mismatch"},
        {"data CRC of the EEPROM",
         {0xE0, 0x00, 0x00},
         17,
         [](MonitorRig& r) { r.device->ReadEeprom(0); },
         "frame ok; data mismatch (expected " + HexByte(Crc8Of(std::vector<int>(16, 0xFF))) + ")",
         "data CRC mismatch at 0x00"},
        {"status write CRC",
         {0x55, 0x00, 0x00, 0xFE},
         0,
         [](MonitorRig& r) { r.device->WriteStatusByte(0x00, 0xFE); },
         "mismatch (expected 32)",
         "CRC mismatch at 0x00"},
        {"page-4 block, CRC at 0x05",
         {block[5]},
         0,
         [block](MonitorRig& r) { r.device->WriteMemoryBlock(MemoryArea::Page4, block, {}, {}); },
         "ok x5; 0x05 mismatch (expected " + HexByte(Crc8Update(block[5], 0x05)) + ")",
         "CRC mismatch at 0x05"},
        {"OTP byte read-back",
         {0x0F, 0x25, 0x00, 0xA5},
         1,
         [](MonitorRig& r) { r.device->WriteMemoryByte(MemoryArea::Otp, 0x25, 0xA5); },
         "ok",
         "read-back mismatch at 0x25 (expected A5)"},
        {"message CRC at 0x01",
         {0x22, 0x00, 0x00, 0x00, 0x00},
         0,
         [](MonitorRig& r) { r.device->WriteMessage(std::array<int, 20>{}); },
         "ok; 0x01 mismatch (expected 5E)",
         "CRC mismatch at 0x01"},
        {"CONTROL write CRC",
         {0x77, 0x00, 0x00, 0x01},
         0,
         [](MonitorRig& r) { r.device->WriteControl(0x01); },
         "mismatch (expected 70)",
         "CRC mismatch"},
    };
    // Each case needs exactly one corruption applied and exactly one message from the command. The
    // row checked is the last one, since only the spoilt command's row has to fail.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        rig.tap->CorruptReadAfter(c.after, c.skip);
        c.run(rig);
        ASSERT_EQ(rig.tap->corruptions, 1);
        ASSERT_EQ(rig.messages.texts().size(), 1);  // the command saw the failure too
        const std::vector<Transaction> rows = rig.Rows();
        ASSERT_FALSE(rows.empty());
        const Transaction& row = rows.back();
        EXPECT_TRUE(row.failed());
        EXPECT_EQ(row.result(), c.result);
        if (!c.crc.isEmpty()) {
            EXPECT_EQ(row.crc, c.crc);
        }
    }
}

// The device leaves partway through the first page. The second command's reset therefore finds no
// presence, and its frame CRC read sees the silent bus instead of the CRC of E0 00 00.
TEST(DecodeFailures, ADeviceThatLeavesShowsNoPresenceAndTheMismatchItCauses) {
    sim::FaultOptions faults;
    faults.leaveAfterOps = 20;  // inside the first page's data
    MonitorRig rig(1, &faults);
    // Filling OTP with its own addresses makes the page data differ from what a silent bus
    // returns, so the departure shows as a data CRC mismatch at 0x00 rather than passing
    // unnoticed.
    for (std::size_t a = 0; a < rig.chip().otp.size(); ++a) {
        rig.chip().otp[a] = static_cast<std::uint8_t>(a);  // the silent bus reads FF
    }
    rig.device->ReadMemoryPage(0);
    rig.device->ReadEeprom(0);
    const std::vector<Transaction> rows = rig.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].reset, "Reset, presence");
    EXPECT_EQ(rows[0].result(), "data CRC mismatch at 0x00");
    EXPECT_EQ(rows[1].reset, "Reset, no presence");
    EXPECT_EQ(rows[1].result(), "no presence; frame CRC mismatch");
    EXPECT_EQ(rows[1].crc, "frame mismatch (expected " + HexByte(Crc8Of({0xE0, 0x00, 0x00})) + ")");
}

// The adapter fails after six operations, inside ReadControl. The command throws, yet the decoder
// still makes a row that names the command and ends with the adapter's text.
TEST(DecodeFailures, AnAdapterErrorEndsTheRowWithItsText) {
    sim::FaultOptions faults;
    faults.failAfterOps = 6;
    MonitorRig rig(1, &faults);
    EXPECT_THROW(rig.device->ReadControl(), AdapterError);
    const Transaction row = rig.OnlyRow();
    EXPECT_EQ(row.command, "ReadControl (0x88)");
    ASSERT_TRUE(row.failed());
    EXPECT_TRUE(row.result().startsWith("adapter error: ")) << row.result().toStdString();
    // The trace file has no line for the failure; its format has none.
    EXPECT_FALSE(rig.TraceText().contains("ERROR"));
}

// With four devices, the search yields one row per pass in the order the IDs were found. Each
// row's ROM text uses the trimmed ID text.
TEST(DecodeSearch, SeveralDevicesGiveOneRowPerPassWithTheIdFound) {
    MonitorRig rig(4);
    const std::vector<RomId> found = SearchBus(*rig.link);
    ASSERT_EQ(found.size(), 4u);
    const std::vector<Transaction> rows = rig.Rows();
    ASSERT_EQ(rows.size(), found.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].rom, "Search ROM (0xF0) " + RomIdText(found[i]).trimmed());
        EXPECT_EQ(rows[i].crc, "ID ok");
        EXPECT_EQ(rows[i].result(), "ok");
        // With several devices every pass meets them disagreeing somewhere.
        EXPECT_TRUE(rows[i].data.startsWith("devices differ at bit "))
            << rows[i].data.toStdString();
    }
}

// A silent bus gives a single row combining no presence with no answer. In the second rig,
// leaveAfterOps counts 1 reset, 1 byte and 3 operations per search bit (two reads and one write),
// so the device leaves after ten bits and the row names bit 11.
TEST(DecodeSearch, AnEmptyBusAndADeviceLeavingMidPassAreFailures) {
    sim::FaultOptions silent;
    silent.silentBus = true;
    MonitorRig empty(1, &silent);
    EXPECT_TRUE(SearchBus(*empty.link).empty());
    const Transaction none = empty.OnlyRow();
    EXPECT_EQ(none.result(), "no presence; no device answered the search");

    sim::FaultOptions leaving;
    leaving.leaveAfterOps = 1 + 1 + 3 * 10;  // reset, F0, ten bits
    MonitorRig rig(1, &leaving);
    EXPECT_TRUE(SearchBus(*rig.link).empty());
    EXPECT_EQ(rig.OnlyRow().result(), "no device answered at bit 11: a device left");
}

// DecodeFrame fills one note per event, in event order, so notes[i] describes events[i]. In the
// expected text, times are in ms and waits get an empty note.
TEST(DecodeSteps, EachEventGetsItsMeaning) {
    MonitorRig rig;
    rig.device->ReadControl();
    std::vector<StepNote> notes;
    const Frame frame = DecodeFrame(rig.log.events, true, &notes);
    QStringList lines;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        lines << BusEventLine(rig.log.events[i]) + " : " + NoteText(notes[i], frame);
    }
    EXPECT_EQ(lines.join('\n'), QStringLiteral("0.000 RESET : reset; a device answered\n"
                                               "0.000 WAIT 0.070 : \n"
                                               "70.000 W CC : Skip ROM (0xCC)\n"
                                               "70.000 WAIT 0.070 : \n"
                                               "140.000 WAIT 0.070 : \n"
                                               "210.000 W 88 : ReadControl\n"
                                               "210.000 W 00 : address low\n"
                                               "210.000 W 00 : address high\n"
                                               "210.000 R 47 : frame CRC ok\n"
                                               "210.000 R 04 : CONTROL: POR"));
}

// ---- The frames as data (decode --json) ----

QJsonObject Json(const Frame& frame) {
    // Adds "frame": 1 to the object FrameJson gives, since each test here checks a single frame.
    QJsonObject json = FrameJson(frame);
    json["frame"] = 1;
    return json;
}

// Every byte a frame's data holds, as the row's data text lists them.
QString DataBytes(const QJsonObject& command) {
    // Splits each block's hex data string into two-character bytes, then appends each written
    // byte's value, all joined with spaces. For example, a block "FFFF" and a written "A5" give
    // "FF FF A5".
    QStringList bytes;
    for (const QJsonValue& block : command["blocks"].toArray()) {
        const QString data = block["data"].toString();
        for (int i = 0; i < data.size(); i += 2) {
            bytes << data.mid(i, 2);
        }
    }
    for (const QJsonValue& byte : command["written"].toArray()) {
        bytes << byte["value"].toString();
    }
    return bytes.join(' ');
}

// Checks that each good case's JSON passes the schema check and agrees with the row texts built
// from the same frame. Every case is expected to have Skip ROM with presence, no failures, and one
// pulses_ms entry per pulse in the row.
TEST(DecodeJson, EveryCommandOfTheCommandSetIsDataOfTheSchemasShape) {
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        c.run(rig);
        const std::vector<Frame> frames = rig.Frames();
        ASSERT_EQ(frames.size(), 1u);
        const QJsonObject json = Json(frames[0]);
        EXPECT_EQ(FrameSchemaProblems(json), QStringList());
        const Transaction row = RowTexts(frames[0]);
        EXPECT_EQ(json["rom"]["command"], "skip rom");
        EXPECT_EQ(json["rom"]["code"], "CC");
        EXPECT_EQ(json["rom"]["presence"], true);
        const QJsonObject command = json["command"].toObject();
        // The row's command is the data's name, area and code.
        QString named = command["name"].toString();
        // Only memory writes show their area in the row. For example, "WriteMemoryByte" and "Otp"
        // become "WriteMemoryByte Otp (0x0F)".
        if (named.startsWith("WriteMemory")) {
            named += " " + command["area"].toString();
        }
        EXPECT_EQ(row.command, named + " (0x" + command["code"].toString() + ")");
        // mid(2, 2) takes the first address of the row text: "0x25" gives 25, and "0x00-0x7F"
        // gives 00.
        EXPECT_EQ(command["address"], 0x00 + row.address.mid(2, 2).toInt(nullptr, 16));
        // The row's bytes are the data's; every CRC the data holds matched.
        EXPECT_TRUE(row.data.startsWith(DataBytes(command).left(2))) << row.data.toStdString();
        // Data texts with a parenthesised meaning, such as "04 (POR)", or a read-back, such as "FE
        // read-back FE", hold more than the bytes. Only the others must equal the bytes in full.
        if (!row.data.contains('(') && !row.data.contains("read-back")) {
            EXPECT_EQ(row.data, DataBytes(command));
        }
        for (const QJsonValue& block : command["blocks"].toArray()) {
            // Not-equal to false also accepts a block whose crc holds no ok value, as well as one
            // whose CRC matched.
            EXPECT_NE(block["crc"]["ok"], false);
            EXPECT_TRUE(block["complete"].toBool());
        }
        for (const QJsonValue& byte : command["written"].toArray()) {
            EXPECT_EQ(byte["crc"]["ok"], true);
            EXPECT_EQ(byte["crc"]["received"], byte["crc"]["expected"]);
        }
        EXPECT_EQ(json["failed"], false);
        EXPECT_TRUE(json["failures"].toArray().isEmpty());
        // The expected pulse count comes from the case's text: empty gives 0, "128 x ..." gives
        // 128, "32 x ..." gives 32, and a single "70.0 ms" gives 1.
        EXPECT_EQ(json["pulses_ms"].toArray().size(), c.pulses[0] == '\0'                   ? 0
                                                      : QString(c.pulses).startsWith("128") ? 128
                                                      : QString(c.pulses).startsWith("32")  ? 32
                                                                                            : 1);
    }
}

// Each written byte carries its address, value and read-back. The expected CRC covers the frame
// and first byte for n = 0, and Crc8Update of the byte and its address after that. Only the first
// CRC is marked compared.
TEST(DecodeJson, ABlockWriteGivesEachByteWithItsCrcAndReadBack) {
    MonitorRig rig;
    const std::vector<int> v = Bytes(16, 3);
    rig.device->WriteMemoryBlock(MemoryArea::Eeprom, v, {}, {});
    const QJsonObject command = Json(rig.Frames().at(0))["command"].toObject();
    EXPECT_EQ(command["form"], "write block");
    EXPECT_EQ(command["area"], "Eeprom");
    const QJsonArray written = command["written"].toArray();
    ASSERT_EQ(written.size(), 16);
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject byte = written[n].toObject();
        EXPECT_EQ(byte["address"], n);
        EXPECT_EQ(byte["value"], HexByte(v[n]));
        EXPECT_EQ(byte["read_back"], HexByte(v[n]));
        // The first byte's CRC covers the frame; the later ones follow the address rule, which
        // the tool receives without comparing.
        const int crc = n == 0 ? Crc8Of({0x0E, 0x00, 0x00, v[0]}) : Crc8Update(v[n], n);
        EXPECT_EQ(byte["crc"]["expected"], HexByte(crc));
        EXPECT_EQ(byte["crc"]["compared"], n == 0);
    }
}

TEST(DecodeJson, FailuresAreCodeWordsWithTheRowsTextAndTheirAddress) {
    // One spoilt read with the failure code, address and optional extra field its JSON must hold.
    // A null extraKey skips the extra check.
    struct Case {
        const char* name;
        std::vector<int> after;
        int skip;
        std::function<void(MonitorRig&)> run;
        const char* code;
        int address;  // -1: none
        const char* extraKey;
        QJsonValue extra;
    };
    const std::vector<Case> cases = {
        {"data CRC of the EEPROM",
         {0xE0, 0x00, 0x00},
         17,
         [](MonitorRig& r) { r.device->ReadEeprom(0); },
         "data crc",
         0x00,
         nullptr,
         {}},
        {"OTP byte read-back",
         {0x0F, 0x25, 0x00, 0xA5},
         1,
         [](MonitorRig& r) { r.device->WriteMemoryByte(MemoryArea::Otp, 0x25, 0xA5); },
         "read-back",
         0x25,
         "expected",
         "A5"},
        {"message CRC at 0x01",
         {0x22, 0x00, 0x00, 0x00, 0x00},
         0,
         [](MonitorRig& r) { r.device->WriteMessage(std::array<int, 20>{}); },
         "crc",
         0x01,
         nullptr,
         {}},
        {"CONTROL write CRC",
         {0x77, 0x00, 0x00, 0x01},
         0,
         [](MonitorRig& r) { r.device->WriteControl(0x01); },
         "crc",
         -1,
         nullptr,
         {}},
    };
    // Each failure's message must equal the row's result text for the same frame, so the JSON and
    // the table always say the same thing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        rig.tap->CorruptReadAfter(c.after, c.skip);
        c.run(rig);
        const Frame frame = rig.Frames().back();
        const QJsonObject json = Json(frame);
        EXPECT_EQ(FrameSchemaProblems(json), QStringList());
        EXPECT_EQ(json["failed"], true);
        const QJsonArray failures = json["failures"].toArray();
        ASSERT_EQ(failures.size(), 1);
        const QJsonObject failure = failures[0].toObject();
        EXPECT_EQ(failure["code"], c.code);
        EXPECT_EQ(failure["message"], RowTexts(frame).result());
        // A negative address expects a default-constructed QJsonValue, as the CONTROL write has no
        // address to report.
        EXPECT_EQ(failure["address"], c.address < 0 ? QJsonValue() : QJsonValue(c.address));
        if (c.extraKey != nullptr) {
            EXPECT_EQ(failure[c.extraKey], c.extra);
        }
    }
}

// StepsJson turns the events and their notes into one step per event. The first and last steps are
// compared whole, and the wait step has seconds but a null note.
TEST(DecodeJson, TheStepsAreTheEventsWithWhatEachMeant) {
    MonitorRig rig;
    rig.device->ReadControl();
    std::vector<StepNote> notes;
    const Frame frame = DecodeFrame(rig.log.events, true, &notes);
    QJsonObject json = Json(frame);
    json["steps"] = StepsJson(rig.log.events, notes, frame);
    EXPECT_EQ(FrameSchemaProblems(json, true), QStringList());
    const QJsonArray steps = json["steps"].toArray();
    ASSERT_EQ(steps.size(), static_cast<qsizetype>(rig.log.events.size()));
    EXPECT_EQ(steps[0].toObject(), QJsonObject({{"time_ms", 0},
                                                {"op", "RESET"},
                                                {"presence", true},
                                                {"note", "reset; a device answered"},
                                                {"failed", false}}));
    EXPECT_EQ(steps[1]["seconds"], 0.07);
    EXPECT_EQ(steps[1]["note"], QJsonValue());
    EXPECT_EQ(steps.last().toObject(), QJsonObject({{"time_ms", 210},
                                                    {"op", "R"},
                                                    {"value", "04"},
                                                    {"note", "CONTROL: POR"},
                                                    {"failed", false}}));
}

// ---- Faults of the monitor's texts, fixed ----

TEST(DecodeFixes, AnEepromCrcNotComparedShowsTheByteTheDeviceSent) {
    // Spoils the CRC that follows the byte at 0x05 of an EEPROM block write. Only the first CRC of
    // such a block is compared, so the write still succeeds and the row shows the received value
    // as not compared. The expected value assumes the tap flips the low bit. The other 15 CRCs
    // still read ok, which gives "ok x15".
    MonitorRig rig;
    const std::vector<int> v = Bytes(16, 3);
    rig.tap->CorruptReadAfter({v[4], v[5]}, 0);  // the CRC after the byte of address 0x05
    ASSERT_TRUE(rig.device->WriteMemoryBlock(MemoryArea::Eeprom, v, {}, {}));
    ASSERT_EQ(rig.tap->corruptions, 1);
    const int sent = Crc8Update(v[5], 0x05) ^ 0x01;
    const Transaction row = rig.OnlyRow();
    EXPECT_EQ(row.crc, "ok x15; 0x05 not compared (" + HexByte(sent) + ")");
    EXPECT_EQ(row.result(), "ok");
}

// Builds events with zero time and a zero fourth field, so frames can be decoded from a hand-made
// sequence without a rig.
std::vector<BusEvent> Events(std::initializer_list<std::pair<BusOp, int>> steps) {
    std::vector<BusEvent> events;
    for (const auto& [op, value] : steps) {
        events.push_back(BusEvent{0.0, op, value, 0.0, {}});
    }
    return events;
}

// A presence reset, then Search ROM. At bit 1 both reads are 0 and the host writes 0; at bit 2
// both reads are 1. The row therefore names the earlier disagreement and the bit where nobody
// answered.
TEST(DecodeFixes, ASearchThatADeviceLeftNamesWhereTheDevicesDiffered) {
    // Bit 1: both answers 0, the devices differ, the host takes 0; bit 2: nobody answers.
    const std::vector<BusEvent> events = Events({{BusOp::Reset, 1},
                                                 {BusOp::Write, kSearchRom},
                                                 {BusOp::ReadBit, 0},
                                                 {BusOp::ReadBit, 0},
                                                 {BusOp::WriteBit, 0},
                                                 {BusOp::ReadBit, 1},
                                                 {BusOp::ReadBit, 1}});
    const Transaction row = RowTexts(DecodeFrame(events, true));
    EXPECT_EQ(row.data, "devices differ at bit 1 took 0");
    EXPECT_EQ(row.result(), "no device answered at bit 2: a device left");
}

// Events with no reset or command in front decode as a frame that began unseen. Each step is
// listed as its op letter and hex value.
TEST(DecodeFixes, AFrameThatBeganUnseenListsEveryStepItHas) {
    const std::vector<BusEvent> events =
        Events({{BusOp::Read, 0x12}, {BusOp::Write, 0x34}, {BusOp::Read, 0x56}});
    const Transaction row = RowTexts(DecodeFrame(events, true));
    EXPECT_EQ(row.command, "(began before the monitor saw it)");
    EXPECT_EQ(row.data, "R 12 W 34 R 56");
}

}  // namespace
}  // namespace zv::monitor::testing

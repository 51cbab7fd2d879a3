// How each command fails: its message, and that it stops at once (no data read after a wrong
// frame CRC, no pulse after a wrong write CRC, nothing sent after a failed byte).
#include "device/tests/DeviceRig.h"
#include "hex/Hex.h"
#include "link/ForwardingAdapter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace zv {
namespace {

using testing::CrcOf;
using testing::DeviceRig;
using testing::Pattern;

// Every scripted answer was read, and after the last one nothing more went to the device.
void ExpectStoppedAfterLastAnswer(const DeviceRig& rig, int answers) {
    // An answer still queued in the scripted adapter means the command gave up before it reached
    // the byte the test set up to fail.
    EXPECT_TRUE(rig.adapter.reads.empty()) << "the command stopped before the failing byte";
    // Each "R " operation is one answer consumed. A count above the number of scripted answers
    // means the command read on past the failure.
    EXPECT_EQ(rig.ops().filter(QRegularExpression(QStringLiteral("^R "))).size(), answers)
        << "bytes read after the failure";
    // Starting at -1 means that if nothing was read, the tail check below covers every operation.
    int last = -1;
    for (int i = 0; i < rig.ops().size(); ++i) {
        if (rig.ops()[i].startsWith(QLatin1String("R "))) {
            last = i;
        }
    }
    // After the last read only waits may follow. A write, reset or switch here would mean the
    // command kept driving the device after the failure.
    for (int i = last + 1; i < rig.ops().size(); ++i) {
        EXPECT_TRUE(rig.ops()[i].startsWith(QLatin1String("WAIT"))) << rig.ops()[i].toStdString();
    }
}

// XOR with a non-zero constant always changes the value and keeps it within 0..255. For example,
// 0x9C becomes 0xC6.
int Wrong(int crc) {
    return crc ^ 0x5A;
}

// ---- Reads ----

struct FrameCase {
    // Label shown by SCOPED_TRACE so a failure names the command under test.
    const char* what;
    // Frame byte whose three-byte frame CRC the device answers wrongly.
    int command;
    // The one message text the failed read must show.
    const char* message;
    // Runs the command. handedOver counts digest bytes passed to the callback and stays 0 for the
    // other commands.
    std::function<ReadResult(Device&, int& handedOver)> run;
};

// Each case gets only a wrong frame CRC, so every command must return FrameCrcMismatch before
// reading any data byte.
std::vector<FrameCase> FrameCases() {
    return {
        {"ReadMemoryPage", 0xC3, "CRC did not match for Read Memory/Page CRC Command and Address.",
         [](Device& d, int&) { return d.ReadMemoryPage(0); }},
        {"ReadPage4", 0xFA, "CRC did not match for Read Page 4 Command and Address.",
         [](Device& d, int&) { return d.ReadPage4(0); }},
        {"ReadEeprom", 0xE0, "CRC did not match for Read EEPROM Command and Address.",
         [](Device& d, int&) { return d.ReadEeprom(0); }},
        {"ReadControl", 0x88, "CRC did not match for Read Control Command and Address.",
         [](Device& d, int&) { return d.ReadControl(); }},
        {"ReadDigest", 0xDD, "CRC did not match for Read Digest Command and Address.",
         [](Device& d, int& handedOver) {
             // Counts every callback so the test can prove that no digest byte is delivered once
             // the frame CRC fails.
             return d.ReadDigest([&handedOver](int, int) { ++handedOver; });
         }},
    };
}

// For each frame command, earlier page and control results are set up first, then the command is
// run against a wrong frame CRC.
TEST(DeviceFailure, WrongFrameCrcReadsNoDataAndKeepsTheResults) {
    for (const FrameCase& c : FrameCases()) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        // Earlier results that the failed read must leave alone.
        const std::vector<int> earlier = Pattern(32, 0x40);
        // ContinueReadPage needs no frame, so these 32 bytes and their CRC fill the page buffer
        // directly.
        rig.Answer(earlier);
        rig.Answer({CrcOf(earlier)});
        ASSERT_EQ(rig.device.ContinueReadPage(), ReadResult::Ok);
        // ReadControl's answer is the frame CRC followed by the value byte, with no CRC after the
        // value.
        rig.Answer({Crc8Of({0x88, 0, 0}), 0x06});
        ASSERT_EQ(rig.device.ReadControl(), ReadResult::Ok);
        // Drops the setup traffic so the stop check below sees only the failing command's
        // operations.
        rig.adapter.ops.clear();

        // The only answer is the wrong frame CRC. Any data read after it would push the "R " count
        // above 1.
        rig.Answer({Wrong(Crc8Of({c.command, 0, 0}))});
        int handedOver = 0;
        EXPECT_EQ(c.run(rig.device, handedOver), ReadResult::FrameCrcMismatch);
        EXPECT_EQ(rig.messages.texts(), QStringList{QString::fromLatin1(c.message)});
        ExpectStoppedAfterLastAnswer(rig, 1);
        // The page buffer must still hold the 32 bytes from the setup read.
        EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), rig.device.PageBuffer().begin()));
        // The control value from the setup read must survive.
        EXPECT_EQ(rig.device.ControlValue(), 0x06);
        EXPECT_EQ(handedOver, 0);
    }
}

TEST(DeviceFailure, WrongDataCrcKeepsTheBytesReceived) {
    struct Case {
        const char* what;
        // Also picks the expected read count further down: frame commands read one more answer
        // than ContinueReadPage.
        int frame;  // 0: no frame (ContinueReadPage)
        // Number of data bytes: 32 for pages, 16 for EEPROM, 20 for the digest.
        int count;
        const char* message;
        std::function<ReadResult(Device&, std::vector<int>& handedOver)> run;
    };
    // All three page commands share this text. EEPROM and digest have their own.
    const char* page = "CRC did not match for read Page data CRC.";
    const std::vector<Case> cases = {
        {"ReadMemoryPage", 0xC3, 32, page,
         [](Device& d, std::vector<int>&) { return d.ReadMemoryPage(0); }},
        {"ContinueReadPage", 0, 32, page,
         [](Device& d, std::vector<int>&) { return d.ContinueReadPage(); }},
        {"ReadPage4", 0xFA, 32, page, [](Device& d, std::vector<int>&) { return d.ReadPage4(0); }},
        {"ReadEeprom", 0xE0, 16, "CRC did not match for read EEPROM data CRC.",
         [](Device& d, std::vector<int>&) { return d.ReadEeprom(0); }},
        {"ReadDigest", 0xDD, 20, "CRC did not match for Read Digest data.",
         [](Device& d, std::vector<int>& handedOver) {
             // Collects the digest bytes in order so they can be compared with what the device
             // sent.
             return d.ReadDigest([&handedOver](int, int v) { handedOver.push_back(v); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        const std::vector<int> data = Pattern(c.count, 0x11);
        // The frame CRC is answered correctly, so the failure comes only at the data CRC.
        if (c.frame != 0) {
            rig.Answer({Crc8Of({c.frame, 0, 0})});
        }
        rig.Answer(data);
        // The data bytes are right but their CRC is not, which must give DataCrcMismatch.
        rig.Answer({Wrong(CrcOf(data))});
        std::vector<int> handedOver;
        std::size_t handedAtMessage = 0;
        // Records how many bytes had been handed over when the message appeared, proving that
        // delivery happens before the message.
        rig.messages.onShow = [&] { handedAtMessage = handedOver.size(); };
        EXPECT_EQ(c.run(rig.device, handedOver), ReadResult::DataCrcMismatch);
        EXPECT_EQ(rig.messages.texts(), QStringList{QString::fromLatin1(c.message)});
        // Only ReadDigest passes bytes to a callback. The other reads are checked in the page
        // buffer.
        if (c.frame == 0xDD) {
            EXPECT_EQ(handedOver, data);  // the boxes show the suspect bytes with the message
            EXPECT_EQ(handedAtMessage, data.size());
        } else {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.device.PageBuffer().begin()));
        }
        // Reads expected: data, data CRC, and the frame CRC if there is a frame. That is 34 for
        // ReadMemoryPage, 33 for ContinueReadPage and 18 for ReadEeprom.
        ExpectStoppedAfterLastAnswer(rig, static_cast<int>(data.size()) + (c.frame ? 2 : 1));
    }
}

// A 16-byte EEPROM read overwrites only bytes 0..15 of the page buffer. Bytes 16..31 keep the
// earlier 32-byte page.
TEST(DeviceFailure, ReadEepromLeavesTheUpperHalfOfThePageBuffer) {
    DeviceRig rig;
    const std::vector<int> page = Pattern(32, 0x70);
    rig.Answer(page);
    rig.Answer({CrcOf(page)});
    ASSERT_EQ(rig.device.ContinueReadPage(), ReadResult::Ok);
    const std::vector<int> eeprom = Pattern(16, 0x03);
    rig.Answer({Crc8Of({0xE0, 0, 0})});
    rig.Answer(eeprom);
    rig.Answer({CrcOf(eeprom)});
    ASSERT_EQ(rig.device.ReadEeprom(0), ReadResult::Ok);
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), rig.device.PageBuffer().begin()));
    EXPECT_TRUE(std::equal(page.begin() + 16, page.end(), rig.device.PageBuffer().begin() + 16));
}

TEST(DeviceFailure, ReadStatusCrcMismatches) {
    // Both failure points share this text.
    const QString message = QStringLiteral("Read STATUS ERROR. CRC did not match.");
    {
        SCOPED_TRACE("command CRC: no byte read, nothing handed over");
        DeviceRig rig;
        // 0x9C is the frame CRC the status read accepts in the traffic test, so this answer fails
        // the frame check.
        rig.Answer({Wrong(0x9C)});
        int handedOver = 0;
        // ReadStatus reports failure as false rather than a ReadResult.
        EXPECT_FALSE(rig.device.ReadStatus([&](int, int) { ++handedOver; }));
        EXPECT_EQ(handedOver, 0);
        EXPECT_EQ(rig.messages.texts(), QStringList{message});
        ExpectStoppedAfterLastAnswer(rig, 1);
    }
    {
        SCOPED_TRACE("data CRC: all eight bytes handed over before the message");
        DeviceRig rig;
        const std::vector<int> status = Pattern(8, 0xF0);
        // Correct frame CRC, so the failure comes only after all eight data bytes.
        rig.Answer({0x9C});
        rig.Answer(status);
        rig.Answer({Wrong(CrcOf(status))});
        std::vector<int> handedOver;
        std::size_t atMessage = 0;
        rig.messages.onShow = [&] { atMessage = handedOver.size(); };
        EXPECT_FALSE(rig.device.ReadStatus([&](int, int v) { handedOver.push_back(v); }));
        EXPECT_EQ(handedOver, status);
        // All eight bytes were delivered when the message was shown.
        EXPECT_EQ(atMessage, 8u);
        EXPECT_EQ(rig.messages.texts(), QStringList{message});
    }
}

// ---- Writes: a wrong CRC stops the command without a pulse or a read-back ----

TEST(DeviceFailure, WrongWriteCrcAppliesNoPulseAndReadsNoReadBack) {
    struct Case {
        const char* what;
        // Only the wrong CRC answer: nothing after it may be read.
        std::vector<int> answers;
        const char* message;
        std::function<bool(Device&)> run;
    };
    // Shared by the Otp and Page4 byte writes.
    const char* otpCrc =
        "CRC mismatch of Write Memory Command, low byte and high byte address. Programming "
        "cancelled";
    // All-zero 20-byte message. The first CRC expected for it is 0x77 (see EdgeCaseCrcValues), so
    // Wrong(0x77) fails at address 0x00.
    const std::array<int, 20> message{};
    const std::vector<Case> cases = {
        {"WriteMemoryByte Otp",
         {Wrong(0xAB)},
         otpCrc,
         [](Device& d) { return d.WriteMemoryByte(MemoryArea::Otp, 0x25, 0xA5); }},
        {"WriteMemoryByte Page4",
         {Wrong(Crc8Of({0xAF, 0x01, 0, 0x22}))},
         otpCrc,
         [](Device& d) { return d.WriteMemoryByte(MemoryArea::Page4, 0x01, 0x22); }},
        {"WriteMemoryByte Eeprom",
         {Wrong(0x3D)},
         "CRC mismatch of Write EEPROM Command, low byte and high byte address. Programming may "
         "be corrupted",
         [](Device& d) { return d.WriteMemoryByte(MemoryArea::Eeprom, 0x05, 0x3C); }},
        {"WriteMemoryBlock Otp at 0x00",
         {Wrong(0x9A)},
         "Incorrect data may have been programmed to address 0x00.",
         [](Device& d) {
             // The Otp block is 128 bytes; both mark callbacks are left null.
             return d.WriteMemoryBlock(MemoryArea::Otp, std::vector<int>(128, 0), nullptr, nullptr);
         }},
        {"WriteMemoryBlock Page4 at 0x00",
         {Wrong(0x33)},
         "Incorrect data may have been programmed to address 0x00 of Page 4.",
         [](Device& d) {
             return d.WriteMemoryBlock(MemoryArea::Page4, std::vector<int>(32, 0), nullptr,
                                       nullptr);
         }},
        {"WriteMemoryBlock Eeprom at 0x00",
         {Wrong(0x15)},
         "Incorrect data may have been programmed to address 0x00.",
         [](Device& d) {
             return d.WriteMemoryBlock(MemoryArea::Eeprom, std::vector<int>(16, 0), nullptr,
                                       nullptr);
         }},
        {"WriteStatusByte",
         {Wrong(0x32)},
         "Write STATUS Error. CRC did not match.",
         [](Device& d) { return d.WriteStatusByte(0x00, 0xFE).has_value(); }},
        {"WriteControl",
         {Wrong(0x70)},
         "Incorrect data may have been programmed to Control.",
         [](Device& d) { return d.WriteControl(0x01); }},
        {"ProgramKeyHalf",
         {Wrong(0x68)},
         "Incorrect data may have been programmed to Control.",
         [](Device& d) { return d.ProgramKeyHalf(0x40); }},
        {"WriteMessage at 0x00",
         {Wrong(0x77)},
         "Incorrect data may have been written to address 0x00.",
         [message](Device& d) { return d.WriteMessage(message); }},
    };
    // Every write command must return false after one wrong CRC and show exactly its own message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        rig.Answer(c.answers);
        EXPECT_FALSE(c.run(rig.device));
        EXPECT_EQ(rig.messages.texts(), QStringList{QString::fromLatin1(c.message)});
        // A pulse is recorded as SWITCH operations. None may appear anywhere in the traffic.
        EXPECT_FALSE(rig.ops().join(QLatin1Char('|')).contains(QLatin1String("SWITCH")));
        // The single CRC answer is the last read, and only waits may follow it.
        ExpectStoppedAfterLastAnswer(rig, static_cast<int>(c.answers.size()));
    }
}

// The CRC matches but the read-back byte differs from the value written, for each area.
TEST(DeviceFailure, WrongReadBackOfOneByte) {
    struct Case {
        MemoryArea area;
        int command;
        const char* message;
    };
    const std::vector<Case> cases = {
        {MemoryArea::Otp, 0x0F,
         "Data was not programmed correctly to IC. Read all memory to refresh data values."},
        {MemoryArea::Page4, 0xAF,
         "Data was not programmed correctly to IC. Read all memory to refresh data values."},
        {MemoryArea::Eeprom, 0x0E, "Data was not programmed correctly to IC."},
    };
    for (const Case& c : cases) {
        DeviceRig rig;
        // The CRC is right for writing 0x0F at 0x10, but the device reads back 0x0E.
        rig.Answer({Crc8Of({c.command, 0x10, 0, 0x0F}), 0x0E});
        EXPECT_FALSE(rig.device.WriteMemoryByte(c.area, 0x10, 0x0F));
        EXPECT_EQ(rig.messages.texts(), QStringList{QString::fromLatin1(c.message)});
        // The wrong read-back byte is what the bus saw last.
        EXPECT_EQ(rig.bus.LastByte(), 0x0E);
    }
}

// ---- Blocks ----

enum class Fault { None, Crc, ReadBack };

// What a device answers to a block, up to and including the faulty byte at faultAt.
std::vector<int> BlockAnswers(MemoryArea area, const std::vector<int>& d, int faultAt,
                              Fault fault) {
    // Answers come in pairs (CRC, read-back) per byte. A CRC fault ends on a lone CRC.
    std::vector<int> answers;
    for (int n = 0; n < static_cast<int>(d.size()); ++n) {
        // Byte 0's CRC covers the area's write command, two zero address bytes and the data byte.
        // Each later byte's CRC is seeded with its address n, not chained from the previous byte.
        int crc = n == 0 ? Crc8Of({AreaInfo(area).write->code, 0, 0, d[0]})
                         : Crc8Update(d[n], static_cast<std::uint8_t>(n));
        // With a CRC fault the wrong CRC is the last answer, because the command must stop before
        // reading anything back.
        if (n == faultAt && fault == Fault::Crc) {
            answers.push_back(Wrong(crc));
            return answers;
        }
        answers.push_back(crc);
        // A read-back fault flips the lowest bit of the byte at faultAt and stops there.
        answers.push_back(n == faultAt ? d[n] ^ 0x01 : d[n]);
        if (n == faultAt) {
            return answers;
        }
    }
    // With faultAt -1 no byte is faulty, giving two answers for every byte.
    return answers;
}

struct BlockRun {
    bool ok = false;
    // Marks and messages share one list, so their relative order can be compared.
    QStringList events;  // "S n" / "E n" for the byte marks, "M" for a message
};

// When events is given, marks go there instead, so the caller keeps them even if WriteMemoryBlock
// throws.
BlockRun RunBlock(DeviceRig& rig, MemoryArea area, const std::vector<int>& d,
                  QStringList* events = nullptr) {
    BlockRun run;
    QStringList* out = events != nullptr ? events : &run.events;
    // Each shown message is recorded as "M" at the point it occurs among the marks.
    rig.messages.onShow = [out] { *out << QStringLiteral("M"); };
    run.ok = rig.device.WriteMemoryBlock(
        area, d, [out](int n) { *out << QStringLiteral("S %1").arg(n); },
        [out](int n) { *out << QStringLiteral("E %1").arg(n); });
    return run;
}

// Byte 0 gets no marks; the list starts at byte 1. For example, MarksUpTo(2) is S 1, E 1, S 2, E
// 2.
QStringList MarksUpTo(int last) {
    QStringList events;
    for (int n = 1; n <= last; ++n) {
        events << QStringLiteral("S %1").arg(n) << QStringLiteral("E %1").arg(n);
    }
    return events;
}

// The block must stop at the faulty byte and show a message naming its address. Each case also
// fixes where the message falls among the marks.
TEST(DeviceFailure, BlockStopsAtTheFailingAddress) {
    struct Case {
        const char* what;
        MemoryArea area;
        int at;
        Fault fault;
        const char* message;
        QStringList events;
    };
    // A read-back fault shows the message after the byte's end mark. A CRC fault shows it between
    // the byte's start and end marks. A fault at 0x00 shows the message with no marks at all.
    const std::vector<Case> cases = {
        {"Otp read-back at 0x05", MemoryArea::Otp, 5, Fault::ReadBack,
         "Address 0x05 did not program correctly. Programming at addresses after 0x05 has been "
         "canceled.",
         MarksUpTo(5) << "M"},
        {"Page4 read-back at 0x05", MemoryArea::Page4, 5, Fault::ReadBack,
         "Address 0x05 of Page 4 did not program correctly. Programming at addresses after 0x05 "
         "has been canceled.",
         MarksUpTo(5) << "M"},
        {"Eeprom read-back at 0x0A", MemoryArea::Eeprom, 0x0A, Fault::ReadBack,
         "Address 0x0A did not program correctly. Programming at addresses after 0x0A has been "
         "canceled.",
         MarksUpTo(10) << "M"},
        {"Otp read-back at 0x00", MemoryArea::Otp, 0, Fault::ReadBack,
         "Address 0x00 did not program correctly. Programming at addresses after 0x00 has been "
         "canceled.",
         QStringList{"M"}},
        {"Page4 read-back at 0x00", MemoryArea::Page4, 0, Fault::ReadBack,
         "Address 0x00 of Page 4 did not program correctly. Programming at addresses after 0x00 "
         "has been canceled.",
         QStringList{"M"}},
        {"Otp CRC at 0x7F", MemoryArea::Otp, 0x7F, Fault::Crc,
         "Incorrect data may have been programmed to address 0x7F.",
         MarksUpTo(0x7E) << "S 127"
                         << "M"
                         << "E 127"},
        {"Page4 CRC at 0x03", MemoryArea::Page4, 3, Fault::Crc,
         "Incorrect data may have been programmed to address 0x03 of Page 4.",
         MarksUpTo(2) << "S 3"
                      << "M"
                      << "E 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        // Block data is sized from the area's write size, so every case writes a full block.
        const std::vector<int> d = Pattern(AreaInfo(c.area).write->size, 0x21);
        const std::vector<int> answers = BlockAnswers(c.area, d, c.at, c.fault);
        rig.Answer(answers);
        const BlockRun run = RunBlock(rig, c.area, d);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(rig.messages.texts(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(run.events, c.events);
        // The faulty byte's CRC or read-back is the last read, with only waits after it.
        ExpectStoppedAfterLastAnswer(rig, static_cast<int>(answers.size()));
        if (c.fault == Fault::Crc) {
            // No pulse for the byte whose CRC failed.
            EXPECT_FALSE(rig.ops().last().startsWith(QLatin1String("SWITCH")));
            EXPECT_TRUE(rig.ops().last().startsWith(QLatin1String("R ")));
        }
    }
}

// A wrong CRC on a later EEPROM byte must not fail the block: the CRC is read but not compared.
TEST(DeviceFailure, EepromBlockReceivesTheLaterCrcWithoutComparingIt) {
    DeviceRig rig;
    const std::vector<int> d = Pattern(16, 0x33);
    std::vector<int> answers = BlockAnswers(MemoryArea::Eeprom, d, -1, Fault::None);
    // Answers are [crc0, d0, crc1, d1, ...]. Starting at 2 with a step of 2 corrupts crc1 through
    // crc15 and leaves byte 0's CRC intact.
    for (std::size_t i = 2; i < answers.size(); i += 2) {
        answers[i] = Wrong(answers[i]);  // every later CRC byte
    }
    rig.Answer(answers);
    const BlockRun run = RunBlock(rig, MemoryArea::Eeprom, d);
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(rig.messages.shown.empty());
    // All 15 later bytes get complete marks.
    EXPECT_EQ(run.events, MarksUpTo(15));
    // Every corrupted CRC was still read.
    EXPECT_TRUE(rig.adapter.reads.empty());
}

// A Page4 block is 32 bytes. With 31, the command fails before any bus operation.
TEST(DeviceFailure, BlockOfTheWrongSizeSendsNothing) {
    DeviceRig rig;
    EXPECT_FALSE(
        rig.device.WriteMemoryBlock(MemoryArea::Page4, std::vector<int>(31, 0), nullptr, nullptr));
    EXPECT_TRUE(rig.ops().isEmpty());
}

// Writing status address 0x07 returns no value and causes no traffic.
TEST(DeviceFailure, ReadOnlyStatusAddressIsNeverWritten) {
    DeviceRig rig;
    EXPECT_FALSE(rig.device.WriteStatusByte(0x07, 0x00).has_value());
    EXPECT_TRUE(rig.ops().isEmpty());
}

// Passes every operation on to another adapter but the given one (counted from 0), which fails
// once. A block goes step by step, so each step counts.
class FailingAdapter final : public ForwardingAdapter {
public:
    // left_ starts at failAt, the number of operations allowed to pass before the failing one.
    FailingAdapter(Adapter& inner, int failAt) : ForwardingAdapter(inner), left_(failAt) {}
    int Read(int mode, int subOp) override {
        Count();
        return ForwardingAdapter::Read(mode, subOp);
    }
    void Write(int mode, int subOp, int value) override {
        Count();
        ForwardingAdapter::Write(mode, subOp, value);
    }
    void Switch(int level) override {
        Count();
        ForwardingAdapter::Switch(level);
    }
    // Overridden so a block is run through Adapter's own Block rather than being forwarded whole.
    void Block(std::span<BusStep> steps) override { Adapter::Block(steps); }

private:
    void Count() {
        // Post-decrement throws when the count reaches zero, on the operation numbered failAt from
        // 0. After that left_ is negative and never reaches zero again, so the adapter fails only
        // once.
        if (left_-- == 0) {
            throw AdapterError("adapter unplugged");
        }
    }
    int left_;
};

TEST(DeviceFailure, AnAdapterErrorMidBlockPropagatesAndEndsTheByteMark) {
    DeviceRig rig;
    const std::vector<int> d = Pattern(32, 0x05);
    rig.Answer(BlockAnswers(MemoryArea::Page4, d, -1, Fault::None));
    // Reset, CC, AF 00 00, d0, CRC, pulse (2), read-back: 10 operations; each later byte 5.
    // The adapter fails at the pulse of byte 2, after its CRC was read: its switch-on never
    // arrives, and the switch-off is still sent so the programming voltage cannot stay on.
    FailingAdapter failing(rig.adapter, 10 + 5 + 2);
    // The bus now goes through the failing adapter. Forwarded operations still reach rig.adapter,
    // which records them.
    rig.bus.SetAdapter(failing);
    QStringList events;
    EXPECT_THROW(RunBlock(rig, MemoryArea::Page4, d, &events), AdapterError);
    // Bytes 1 and 2 both have an end mark, so byte 2's mark is closed despite the exception.
    EXPECT_EQ(events, MarksUpTo(2));
    // An adapter error propagates as an exception and shows no message.
    EXPECT_TRUE(rig.messages.shown.empty());
    // The last two recorded operations are byte 2's CRC read and the switch-off. The switch-on
    // that threw never reached the inner adapter.
    EXPECT_EQ(rig.ops().mid(rig.ops().size() - 2),
              (QStringList{QStringLiteral("R ") + HexByte(Crc8Update(d[2], 2)), "SWITCH 0"}));
}

// ---- Message ----

TEST(DeviceFailure, MessageStopsAtTheFailingAddress) {
    struct Case {
        const char* what;
        int at;
        Fault fault;
        const char* message;
    };
    // Address 0x00 uses different wording from later addresses, and the cases pin both texts
    // exactly.
    const std::vector<Case> cases = {
        {"read-back at 0x00", 0, Fault::ReadBack,
         "Address 0x00 did not write correctly. Writing to addresses after 0x00 has been "
         "canceled."},
        {"CRC at 0x03", 3, Fault::Crc, "Incorrect data may have been written to address 0x03."},
        {"read-back at 0x05", 5, Fault::ReadBack,
         "Address 0x05 did not get written correctly. Programming at addresses after 0x05 has "
         "been canceled."},
        {"read-back at 0x13", 0x13, Fault::ReadBack,
         "Address 0x13 did not get written correctly. Programming at addresses after 0x13 has "
         "been canceled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        const std::vector<int> m = Pattern(20, 0x44);
        std::vector<int> answers;
        for (int n = 0; n <= c.at; ++n) {
            // The first CRC covers 0x22, two zero address bytes and m[0]. Later ones are seeded
            // with the byte's address.
            const int crc = n == 0 ? Crc8Of({0x22, 0, 0, m[0]})
                                   : Crc8Update(m[n], static_cast<std::uint8_t>(n));
            const bool here = n == c.at;
            // At a CRC fault the wrong CRC is the last answer and no read-back follows.
            answers.push_back(here && c.fault == Fault::Crc ? Wrong(crc) : crc);
            if (!(here && c.fault == Fault::Crc)) {
                // A read-back fault flips the top bit of the byte at c.at.
                answers.push_back(here ? m[n] ^ 0x80 : m[n]);
            }
        }
        rig.Answer(answers);
        // WriteMessage takes a fixed array of 20 bytes.
        std::array<int, 20> bytes{};
        std::copy(m.begin(), m.end(), bytes.begin());
        EXPECT_FALSE(rig.device.WriteMessage(bytes));
        EXPECT_EQ(rig.messages.texts(), QStringList{QString::fromLatin1(c.message)});
        // The faulty byte's last answer must be the last read.
        ExpectStoppedAfterLastAnswer(rig, static_cast<int>(answers.size()));
    }
}

}  // namespace
}  // namespace zv

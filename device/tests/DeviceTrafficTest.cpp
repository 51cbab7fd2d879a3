// Every command's bus traffic and waits, byte by byte, on a device that answers correctly.
#include "device/tests/DeviceRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace zv {
namespace {

using testing::Addressing;
using testing::AddressingOps;
using testing::CrcOf;
using testing::DeviceRig;
using testing::Ops;
using testing::Pattern;

struct TrafficCase {
    const char* what;
    bool leadingWait;  // a 0.07 s wait before the addressing
    // Selects the reset and addressing prefix that AddressingOps adds for the chosen mode.
    Addressing addressing;
    std::vector<int> answers;  // what the device sends, in order
    // Compared line by line with the recorded operations after the leading wait and addressing.
    Ops body;                  // everything after the addressing
    std::function<bool(Device&)> run;
    // Optional check of the device state after the run; RunCase skips it when null.
    std::function<void(const Device&)> verify = nullptr;
};

// The CRC-checked read of a frame followed by data bytes and their CRC.
TrafficCase Read(const char* what, int command, int frameCrc, int count,
                 std::function<ReadResult(Device&)> run) {
    // Seeding the pattern with the command keeps each read's data distinct.
    const std::vector<int> data = Pattern(count, command);
    // The device answers the frame CRC, then the data, then the data CRC.
    std::vector<int> answers{frameCrc};
    answers.insert(answers.end(), data.begin(), data.end());
    answers.push_back(CrcOf(data));
    return {what,
            false,
            Addressing::Read,
            answers,
            Ops().Wait(0.07).W({command, 0x00, 0x00}).R({frameCrc}).R(data).R({CrcOf(data)}),
            [run](Device& d) { return run(d) == ReadResult::Ok; },
            [data](const Device& d) {
                EXPECT_TRUE(std::equal(data.begin(), data.end(), d.PageBuffer().begin()));
            }};
}

// A block write: the frame with its paced waits, the first byte, then every later byte.
TrafficCase Block(const char* what, MemoryArea area, int command, const std::vector<int>& d,
                  int firstCrc) {
    // Page4 follows the Otp timing and pulses; only EEPROM differs.
    const bool otp = area != MemoryArea::Eeprom;
    Ops body;
    // The command and both address bytes are sent one at a time, with a 0.07 s wait around each.
    body.Wait(0.07).W({command}).Wait(0.07).W({0x00}).Wait(0.07).W({0x00}).Wait(0.07);
    // Before byte 0's CRC is read, Otp and Page4 wait 0.002 s and EEPROM waits 0.2 s.
    body.W({d[0]}).Wait(otp ? 0.002 : 0.2).R({firstCrc});
    if (otp) {
        // The first byte is programmed with Pulse() between its CRC and its read-back.
        body.Pulse();
    }
    body.R({d[0]});
    std::vector<int> answers{firstCrc, d[0]};
    for (int n = 1; n < static_cast<int>(d.size()); ++n) {
        // Each later CRC is seeded with the byte's address.
        const int crc = Crc8Update(d[n], static_cast<std::uint8_t>(n));
        body.W({d[n]});
        if (otp) {
            // Later Otp/Page4 bytes switch the voltage explicitly with 0.07 s waits. EEPROM
            // instead waits 0.3 s before its CRC.
            body.R({crc}).Switch(1).Wait(0.07).Switch(0).Wait(0.07);
        } else {
            body.Wait(0.3).R({crc});
        }
        body.R({d[n]});
        answers.insert(answers.end(), {crc, d[n]});
    }
    // A block write begins with an extra 0.07 s wait before the addressing.
    return {what,
            true,
            Addressing::Write,
            answers,
            body,
            [area, d](Device& dev) {
                return dev.WriteMemoryBlock(area, d, nullptr, nullptr); }};
}

TrafficCase Message(const char* what, bool leadingWait) {
    std::vector<int> m = Pattern(20, 5);
    m[0] = 0x00;  // expects the first CRC 0x77
    m[1] = 0x00;  // expects 0x5E, the register started at 0x01
    Ops body;
    // The frame and byte 0 go out in one write. Byte 0's CRC and read-back are read together.
    body.Wait(0.07).W({0x22, 0x00, 0x00, 0x00}).R({0x77, 0x00});
    std::vector<int> answers{0x77, 0x00};
    for (int n = 1; n < 20; ++n) {
        const int crc = Crc8Update(m[n], static_cast<std::uint8_t>(n));
        // Later message bytes have no waits and no pulse.
        body.W({m[n]}).R({crc, m[n]});
        answers.insert(answers.end(), {crc, m[n]});
    }
    // Checks the hand-worked CRC for byte 1 against the value this builder computed.
    EXPECT_EQ(answers[2], 0x5E);
    std::array<int, 20> bytes{};
    std::copy(m.begin(), m.end(), bytes.begin());
    // leadingWait is passed to WriteMessage and also tells RunCase whether to expect the 0.07 s
    // wait.
    return {what, leadingWait, Addressing::Write, answers, body, [bytes, leadingWait](Device& d) {
                return d.WriteMessage(bytes, leadingWait);
            }};
}

// The first byte goes with the firstCrc given to Block (0x00 gives 0x9A on Otp, 0xFF gives 0xAF).
// Byte 1 is forced to 0x00, whose CRC at address 0x01 is 0x5E. A last byte of 0xFF at 0x7F gives
// 0x8C.
std::vector<int> WithEnds(std::vector<int> values, int first, int last) {
    values.front() = first;
    values[1] = 0x00;
    values.back() = last;
    return values;
}

std::vector<TrafficCase> Cases() {
    // Eight bytes of 0xFF, whose CRC is 0xC9 (see EdgeCaseCrcValues).
    std::vector<int> status(8, 0xFF);
    Ops statusBody;
    statusBody.Wait(0.07).W({0xAA}).Wait(0.07).W({0x00}).Wait(0.07).W({0x00}).Wait(0.07);
    // The status read waits 0.07 s after every read, unlike the other reads.
    statusBody.R({0x9C}).Wait(0.07);
    for (int i = 0; i < 8; ++i) {
        statusBody.R({0xFF}).Wait(0.07);
    }
    statusBody.R({0xC9}).Wait(0.07);
    std::vector<int> statusAnswers{0x9C};
    statusAnswers.insert(statusAnswers.end(), status.begin(), status.end());
    statusAnswers.push_back(0xC9);

    const std::vector<int> digest = Pattern(20, 0xDD);
    // The digest frame CRC is computed rather than written by hand.
    std::vector<int> digestAnswers{Crc8Of({0xDD, 0, 0})};
    digestAnswers.insert(digestAnswers.end(), digest.begin(), digest.end());
    digestAnswers.push_back(CrcOf(digest));

    // Builds the status-write traffic. Every byte is sent alone with waits, and a further 0.002 s
    // wait precedes the pulse before the read-back.
    const auto statusWrite = [](int value, int crc) {
        return Ops()
            .Wait(0.07)
            .W({0x55})
            .Wait(0.07)
            .W({0x00})
            .Wait(0.07)
            .W({0x00})
            .Wait(0.07)
            .W({value})
            .Wait(0.07)
            .R({crc})
            .Wait(0.07)
            .Wait(0.002)
            .Pulse()
            .R({value});
    };

    std::vector<TrafficCase> cases = {
        Read("ReadMemoryPage", 0xC3, 0xB7, 32, [](Device& d) { return d.ReadMemoryPage(0); }),
        Read("ReadPage4", 0xFA, Crc8Of({0xFA, 0, 0}), 32, [](Device& d) { return d.ReadPage4(0); }),
        Read("ReadEeprom", 0xE0, Crc8Of({0xE0, 0, 0}), 16,
             [](Device& d) { return d.ReadEeprom(0); }),
        {"ReadControl: one byte, no CRC after it",
         false,
         Addressing::Read,
         {Crc8Of({0x88, 0, 0}), 0x06},
         Ops().Wait(0.07).W({0x88, 0x00, 0x00}).R({Crc8Of({0x88, 0, 0}), 0x06}),
         [](Device& d) { return d.ReadControl() == ReadResult::Ok; },
         [](const Device& d) { EXPECT_EQ(d.ControlValue(), 0x06); }},
        {"ReadDigest", false, Addressing::Read, digestAnswers,
         Ops().Wait(0.07).W({0xDD, 0x00, 0x00}).R(digestAnswers),
         [digest](Device& d) {
             std::vector<int> got;
             const ReadResult result = d.ReadDigest([&got](int i, int v) {
                 // The callback index must count up from 0 in step with the bytes received.
                 EXPECT_EQ(i, static_cast<int>(got.size()));
                 got.push_back(v);
             });
             return result == ReadResult::Ok && got == digest;
         }},
        {"WriteMemoryByte Otp 0x25 = 0xA5",
         false,
         Addressing::Write,
         {0xAB, 0xA5},
         Ops()
             .Wait(0.07)
             .W({0x0F})
             .Wait(0.07)
             .W({0x25, 0x00, 0xA5})
             .R({0xAB})
             .Wait(0.002)
             .Pulse()
             .R({0xA5}),
         [](Device& d) { return d.WriteMemoryByte(MemoryArea::Otp, 0x25, 0xA5); }},
        {"WriteMemoryByte Page4 0x1F = 0x1F",
         false,
         Addressing::Write,
         {Crc8Of({0xAF, 0x1F, 0, 0x1F}), 0x1F},
         Ops()
             .Wait(0.07)
             .W({0xAF})
             .Wait(0.07)
             .W({0x1F, 0x00, 0x1F})
             .R({Crc8Of({0xAF, 0x1F, 0, 0x1F})})
             .Wait(0.002)
             .Pulse()
             .R({0x1F}),
         [](Device& d) { return d.WriteMemoryByte(MemoryArea::Page4, 0x1F, 0x1F); }},
        {"WriteMemoryByte Eeprom 0x05 = 0x3C, no pulse",
         false,
         Addressing::Write,
         {0x3D, 0x3C},
         Ops().Wait(0.07).W({0x0E}).Wait(0.07).W({0x05, 0x00, 0x3C}).Wait(0.2).R({0x3D, 0x3C}),
         [](Device& d) { return d.WriteMemoryByte(MemoryArea::Eeprom, 0x05, 0x3C); }},
        Block("WriteMemoryBlock Otp, first 0xFF, last 0xFF", MemoryArea::Otp, 0x0F,
              WithEnds(Pattern(128, 1), 0xFF, 0xFF), 0xAF),
        Block("WriteMemoryBlock Otp, first 0x00", MemoryArea::Otp, 0x0F,
              WithEnds(Pattern(128, 2), 0x00, 0x10), 0x9A),
        Block("WriteMemoryBlock Page4", MemoryArea::Page4, 0xAF,
              WithEnds(Pattern(32, 3), 0x00, 0x20), 0x33),
        Block("WriteMemoryBlock Eeprom", MemoryArea::Eeprom, 0x0E,
              WithEnds(Pattern(16, 4), 0x00, 0x30), 0x15),
        {"ReadStatus", false, Addressing::StatusRead, statusAnswers, statusBody,
         [](Device& d) {
             std::vector<int> got;
             return d.ReadStatus([&got](int a, int v) {
                 // Status bytes arrive with their address counting up from 0.
                 EXPECT_EQ(a, static_cast<int>(got.size()));
                 got.push_back(v);
             }) && got == std::vector<int>(8, 0xFF);
         }},
        {"WriteStatusByte Page 0",
         false,
         Addressing::Write,
         {0x32, 0xFE},
         statusWrite(0xFE, 0x32),
         [](Device& d) { return d.WriteStatusByte(0x00, 0xFE) == 0xFE; }},
        {"WriteStatusByte LOCKK1",
         false,
         Addressing::Write,
         {0xE0, 0x7F},
         statusWrite(0x7F, 0xE0),
         [](Device& d) { return d.WriteStatusByte(0x00, 0x7F) == 0x7F; }},
        {"WriteControl AUTH",
         false,
         Addressing::Write,
         {0x70, 0x03},
         Ops().Wait(0.07).W({0x77, 0x00, 0x00, 0x01}).R({0x70, 0x03}),
         [](Device& d) { return d.WriteControl(0x01); }},
        {"WriteControl CLEAR waits 0.2 s",
         false,
         Addressing::Write,
         {0xB3, 0x00},
         Ops().Wait(0.07).W({0x77, 0x00, 0x00, 0x10}).Wait(0.2).R({0xB3, 0x00}),
         [](Device& d) { return d.WriteControl(0x10); }},
        {"WriteControl 0x00 (DONE, POR)",
         false,
         Addressing::Write,
         {0x2E, 0x00},
         Ops().Wait(0.07).W({0x77, 0x00, 0x00, 0x00}).R({0x2E, 0x00}),
         [](Device& d) { return d.WriteControl(0x00); }},
        {"ProgramKeyHalf K0",
         false,
         Addressing::Write,
         {0x68, 0x00},
         Ops().Wait(0.07).W({0x77, 0x00, 0x00, 0x40}).R({0x68}).Wait(0.002).Pulse().R({0x00}),
         [](Device& d) { return d.ProgramKeyHalf(0x40); }},
        {"ProgramKeyHalf K1",
         false,
         Addressing::Write,
         {0xA2, 0x00},
         Ops().Wait(0.07).W({0x77, 0x00, 0x00, 0x80}).R({0xA2}).Wait(0.002).Pulse().R({0x00}),
         [](Device& d) { return d.ProgramKeyHalf(0x80); }},
        Message("WriteMessage", true),
        Message("WriteMessage without the leading wait (key generation)", false),
    };
    // ContinueReadPage: no addressing and no frame.
    const std::vector<int> next = Pattern(32, 9);
    // ContinueReadPage reads 32 data bytes and their CRC, with no frame.
    std::vector<int> nextAnswers = next;
    nextAnswers.push_back(CrcOf(next));
    cases.push_back({"ContinueReadPage", false, Addressing::None, nextAnswers, Ops().R(nextAnswers),
                     [](Device& d) { return d.ContinueReadPage() == ReadResult::Ok; },
                     [next](const Device& d) {
                         EXPECT_TRUE(std::equal(next.begin(), next.end(), d.PageBuffer().begin()));
                     }});
    return cases;
}

void RunCase(const TrafficCase& c, AddressingMode mode) {
    SCOPED_TRACE(c.what);
    DeviceRig rig;
    // The mode decides which addressing prefix is expected. The selected ID is used only by the
    // match ROM in multiple-device mode.
    rig.link.SetMode(mode);
    rig.link.SetSelectedRomId(testing::kSelectedId);
    rig.Answer(c.answers);
    EXPECT_TRUE(c.run(rig.device));
    Ops expected;
    // The leading wait comes before the reset and addressing.
    if (c.leadingWait) {
        expected.Wait(0.07);
    }
    // Expected traffic is the optional wait, then the addressing for this mode, then the case's
    // body.
    expected.Then(AddressingOps(c.addressing, mode)).Then(c.body);
    EXPECT_EQ(testing::Lines(rig.ops()), testing::Lines(expected.lines()));
    // Every scripted answer must have been read.
    EXPECT_TRUE(rig.adapter.reads.empty()) << "answers left unread";
    // A correct device shows no message; any shown text is printed on failure.
    EXPECT_TRUE(rig.messages.shown.empty())
        << rig.messages.texts().join(QLatin1Char('|')).toStdString();
    if (c.verify) {
        c.verify(rig.device);
    }
}

// Each case runs with the single-device addressing prefix.
TEST(DeviceTraffic, SingleDeviceModeSkipsRom) {
    for (const TrafficCase& c : Cases()) {
        RunCase(c, AddressingMode::SingleDevice);
    }
}

// The same cases run again with the match ROM prefix; the bodies stay identical.
TEST(DeviceTraffic, MultipleDeviceModeMatchesTheSelectedRom) {
    for (const TrafficCase& c : Cases()) {
        RunCase(c, AddressingMode::MultipleDevices);
    }
}

// The CRC values that the device must return, as worked out by hand for each command.
TEST(DeviceTraffic, EdgeCaseCrcValues) {
    struct Case {
        const char* what;
        std::vector<int> bytes;
        // Initial value of the CRC register. Later block and message bytes start from their
        // address instead of 0.
        int start;
        int crc;
    };
    const std::vector<Case> cases = {
        {"read memory frame", {0xC3, 0x00, 0x00}, 0, 0xB7},
        {"Otp block first byte 0x00", {0x0F, 0x00, 0x00, 0x00}, 0, 0x9A},
        {"Otp block first byte 0xFF", {0x0F, 0x00, 0x00, 0xFF}, 0, 0xAF},
        {"Page4 block first byte 0x00", {0xAF, 0x00, 0x00, 0x00}, 0, 0x33},
        {"Eeprom block first byte 0x00", {0x0E, 0x00, 0x00, 0x00}, 0, 0x15},
        {"later byte 0x00 at address 0x01", {0x00}, 0x01, 0x5E},
        {"... not the CRC of address and byte from 0", {0x01, 0x00}, 0, 0xC4},
        {"Otp byte 0xFF at address 0x7F", {0xFF}, 0x7F, 0x8C},
        {"WriteMemoryByte Otp 0x25 = 0xA5", {0x0F, 0x25, 0x00, 0xA5}, 0, 0xAB},
        {"WriteMemoryByte Eeprom 0x05 = 0x3C", {0x0E, 0x05, 0x00, 0x3C}, 0, 0x3D},
        {"read status frame", {0xAA, 0x00, 0x00}, 0, 0x9C},
        {"eight status bytes 0xFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0xC9},
        {"program Page 0", {0x55, 0x00, 0x00, 0xFE}, 0, 0x32},
        {"program LOCKK1", {0x55, 0x00, 0x00, 0x7F}, 0, 0xE0},
        {"AUTH", {0x77, 0x00, 0x00, 0x01}, 0, 0x70},
        {"CLEAR", {0x77, 0x00, 0x00, 0x10}, 0, 0xB3},
        {"DONE and POR", {0x77, 0x00, 0x00, 0x00}, 0, 0x2E},
        {"PROGK0", {0x77, 0x00, 0x00, 0x40}, 0, 0x68},
        {"PROGK1", {0x77, 0x00, 0x00, 0x80}, 0, 0xA2},
        {"message byte 0x00 at address 0x00", {0x22, 0x00, 0x00, 0x00}, 0, 0x77},
        {"message byte 0x00 at address 0x01", {0x00}, 0x01, 0x5E},
    };
    for (const Case& c : cases) {
        // The register starts at the case's seed and takes each byte in order via Crc8Update(byte,
        // register).
        auto crc = static_cast<std::uint8_t>(c.start);
        for (int b : c.bytes) {
            crc = Crc8Update(b, crc);
        }
        EXPECT_EQ(crc, c.crc) << c.what;
    }
}

}  // namespace
}  // namespace zv

/*
 * Checks how bus slots are coded on a serial line, one character per bit, and how an echoed
 * character is read back as a bit, a presence or an invalid echo. The tests fix the bit order of
 * ByteSlots, list which echoes a wire can give, and check that what SlotAnswer and ResetAnswer
 * build as the device's reply decodes to the level the bus would show.
 */
#include "link/serial/SlotCodec.h"

#include <gtest/gtest.h>

namespace zv::serial {
namespace {

TEST(SlotCodec, ByteSlotsAreLeastSignificantBitFirst) {
    // Worked example: 0xA5 is 1010 0101, so taken from the low bit it gives 1,0,1,0,0,1,0,1, and
    // each 1 is sent as ff and each 0 as 00.
    EXPECT_EQ(ByteSlots(0xA5).toHex(' '), QByteArray("ff 00 ff 00 00 ff 00 ff"));
    EXPECT_EQ(ByteSlots(0x01).toHex(' '), QByteArray("ff 00 00 00 00 00 00 00"));
    // Reading a byte sends eight ff slots, each one a one that the device may pull down.
    EXPECT_EQ(ReadSlots(), QByteArray(8, char(0xFF)));
}

struct SlotCase {
    std::uint8_t sent;
    std::uint8_t echo;
    SlotEcho expected;
};

TEST(SlotCodec, SlotEchoesThatAWireCanProduce) {
    const SlotCase cases[] = {
        {0xFF, 0xFF, SlotEcho::One},
        // A device holding the wire clears a run of low bits, however long it holds.
        {0xFF, 0xFE, SlotEcho::Zero},
        {0xFF, 0xF8, SlotEcho::Zero},
        {0xFF, 0x80, SlotEcho::Zero},
        {0xFF, 0x00, SlotEcho::Zero},
        {0x00, 0x00, SlotEcho::Zero},
        // The wire cannot rise while someone holds it, nor fall again once released.
        {0xFF, 0x7F, SlotEcho::Invalid},
        {0xFF, 0x5A, SlotEcho::Invalid},
        {0xFF, 0xEF, SlotEcho::Invalid},
        {0x00, 0x01, SlotEcho::Invalid},
        {0x00, 0x80, SlotEcho::Invalid},
        {0x00, 0xFF, SlotEcho::Invalid},
    };
    for (const SlotCase& c : cases) {
        EXPECT_EQ(DecodeSlotEcho(c.sent, c.echo), c.expected)
            << "sent " << int(c.sent) << " echo " << int(c.echo);
    }
}

TEST(SlotCodec, ResetEchoes) {
    EXPECT_EQ(DecodeResetEcho(0xF0), ResetEcho::NoPresence);
    // These presence echoes are all below 0xF0 and have the low nibble clear.
    for (const std::uint8_t presence : {0xE0, 0xC0, 0x90, 0x10, 0x00}) {
        EXPECT_EQ(DecodeResetEcho(presence), ResetEcho::Presence) << int(presence);
    }
    // A low bit set, a value above F0, or a mixed pattern is not a reset answer.
    for (const std::uint8_t garbled : {0xF1, 0xF8, 0x5A, 0xFF}) {
        EXPECT_EQ(DecodeResetEcho(garbled), ResetEcho::Invalid) << int(garbled);
    }
}

// What the emulator answers must be what the bus master reads back.
TEST(SlotCodec, DeviceAnswersDecodeToTheBusLevel) {
    for (const std::uint8_t c : {kSlotOne, kSlotZero}) {
        for (const int level : {0, 1}) {
            // The wire is high only if both the host's character and the device's level leave it
            // high, so bus is the AND of the two.
            const int bus = level & HostLevel(c);
            const SlotEcho echo = DecodeSlotEcho(c, SlotAnswer(c, bus));
            EXPECT_EQ(echo, bus == 1 ? SlotEcho::One : SlotEcho::Zero)
                << "char " << int(c) << " level " << level;
        }
    }
    EXPECT_EQ(DecodeResetEcho(ResetAnswer(kResetChar, true)), ResetEcho::Presence);
    EXPECT_EQ(DecodeResetEcho(ResetAnswer(kResetChar, false)), ResetEcho::NoPresence);
}

}  // namespace
}  // namespace zv::serial

// The host's command table against the emulated device's own copy: the two are written apart on
// purpose (the emulation stands for the hardware), so a slip in either shows here.
#include "device/Commands.h"
#include "sim/ChipCommands.h"
#include "sim/DeviceCrc.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zv {
namespace {

using sim::Zv3840Device;

// Maps the host's area to the emulated device's own enum. Digest breaks out of the switch to the
// final return, which also covers any value that the switch does not list.
Zv3840Device::Area ChipArea(CommandArea area) {
    switch (area) {
        case CommandArea::Otp:
            return Zv3840Device::Area::Otp;
        case CommandArea::Page4:
            return Zv3840Device::Area::Page4;
        case CommandArea::Eeprom:
            return Zv3840Device::Area::Eeprom;
        case CommandArea::Status:
            return Zv3840Device::Area::Status;
        case CommandArea::Control:
            return Zv3840Device::Area::Control;
        case CommandArea::Message:
            return Zv3840Device::Area::Message;
        case CommandArea::Digest:
            break;
    }
    return Zv3840Device::Area::Digest;
}

// Linear search of the emulated table by command code; nullptr when the code is absent.
const sim::CommandShape* ChipCommand(int code) {
    for (const sim::CommandShape& c : sim::kChipCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

TEST(CommandSet, EveryCommandOfTheTableIsTheEmulatedDevicesAndNoOther) {
    // Equal sizes, distinct host codes and each host code found in the emulated table together
    // mean the emulated table holds no command beyond the host's.
    EXPECT_EQ(kCommandSet.size(), sim::kChipCommands.size());
    for (const CommandInfo& info : kCommandSet) {
        SCOPED_TRACE(info.code);
        // FindCommand must return this very entry, so no earlier entry shares its code.
        EXPECT_EQ(FindCommand(info.code), &info);
        const sim::CommandShape* chip = ChipCommand(info.code);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->kind == Zv3840Device::Kind::Read, info.read);
        ASSERT_EQ(chip->area, ChipArea(info.area));
        const sim::AreaShape shape = sim::ShapeOf(chip->area);
        if (info.read) {
            // The data bytes after the frame are the device's block; the OTP read alone goes on.
            EXPECT_EQ(info.size, shape.block);
            EXPECT_EQ(info.dataCrc, shape.dataCrc);
            EXPECT_EQ(info.pulse, PulseRule::None);
            EXPECT_EQ(info.laterBytes, LaterBytes::None);
            continue;
        }
        // A write continues across bytes exactly when the area's shape continues. It then spans
        // the whole area; otherwise it is a single byte.
        EXPECT_EQ(info.laterBytes != LaterBytes::None, shape.continues);
        EXPECT_EQ(info.size, shape.continues ? shape.size : 1);
        // A one-time area is programmed by a pulse; CONTROL takes one only for a key half.
        EXPECT_EQ(info.pulse == PulseRule::EachByte, shape.oneTime);
        EXPECT_EQ(info.pulse == PulseRule::KeyHalf, info.area == CommandArea::Control);
    }
    // 0x00 is not a command code in the host table.
    EXPECT_EQ(FindCommand(0x00), nullptr);
}

TEST(CommandSet, RegisterBitsAndLimitsAgreeWithTheEmulatedDevice) {
    EXPECT_EQ(kControlAuth, sim::kChipAuth);
    EXPECT_EQ(kControlDone, sim::kChipDone);
    EXPECT_EQ(kControlPor, sim::kChipPor);
    EXPECT_EQ(kControlClear, sim::kChipClear);
    EXPECT_EQ(kControlProgK0, sim::kChipProgK0);
    EXPECT_EQ(kControlProgK1, sim::kChipProgK1);
    for (std::size_t bit = 0; bit < kControlBits.size(); ++bit) {
        EXPECT_EQ(kControlBits[bit].mask, 1 << bit);
        EXPECT_EQ(kPageLockBits[bit].mask, 1 << bit);
    }
    EXPECT_EQ(PageProtectBit(4), 1 << sim::kChipPage4ProtectBit);
    EXPECT_EQ(kLockK0, 1 << sim::kChipLockK0Bit);
    EXPECT_EQ(kLockK1, 1 << sim::kChipLockK1Bit);
    // 0xBF is 0xFF without bit 6 and 0x7F is 0xFF without bit 7, so these values pin what
    // ProgramBitValue returns for the two lock bits checked just above.
    EXPECT_EQ(ProgramBitValue(kLockK0), 0xBF);
    EXPECT_EQ(ProgramBitValue(kLockK1), 0x7F);
    // The writable status addresses end one before the emulated device's first read-only status
    // address.
    EXPECT_EQ(kLastWritableStatus + 1, sim::kChipReadOnlyStatusAddress);
    EXPECT_EQ(kStatusBytes, sim::ShapeOf(Zv3840Device::Area::Status).size);
    EXPECT_EQ(kMessageBytes, sim::ShapeOf(Zv3840Device::Area::Message).size);
}

TEST(CommandSet, ControlBitsByMask) {
    // Besides the named bits, 0x20 must give "RSVD", while kControlNone and the two-bit mask 0x03
    // must both give an empty name.
    const std::vector<std::pair<int, const char*>> cases = {
        {kControlProgK1, "PROGK1"}, {kControlProgK0, "PROGK0"}, {0x20, "RSVD"},
        {kControlClear, "CLEAR"},   {kControlPor, "POR"},       {kControlDone, "DONE"},
        {kControlAuth, "AUTH"},     {kControlNone, ""},         {0x03, ""},
    };
    for (const auto& [mask, name] : cases) {
        EXPECT_STREQ(ControlBitName(mask), name) << mask;
    }
}

// Checks all 128 × 256 = 32768 address/value pairs, with the address as the CRC's starting value.
// ASSERT stops at the first mismatch rather than reporting thousands.
TEST(CommandSet, TheLaterByteRuleIsTheDevicesCrcStartedAtTheAddress) {
    for (int address = 0; address < 128; ++address) {
        for (int value = 0; value < 256; ++value) {
            ASSERT_EQ(LaterByteCrc(address, value),
                      sim::DeviceCrc8(static_cast<std::uint8_t>(value),
                                      static_cast<std::uint8_t>(address)))
                << address << " " << value;
        }
    }
    // Pins one result as a fixed constant, so a slip shared by both CRC routines cannot pass
    // unnoticed.
    EXPECT_EQ(LaterByteCrc(0x01, 0x00), 0x5E);
}

}  // namespace
}  // namespace zv

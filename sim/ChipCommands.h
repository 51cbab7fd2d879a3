#pragma once

#include "sim/Zv3840Device.h"

#include <array>
#include <cstdint>

namespace zv::sim {

// The emulated zv3840's own knowledge of its command set. It stands for the hardware, so it is
// written here apart from the host's table (device/Commands.h) on purpose; a test holds the two
// against each other.

// How an area behaves. A read sends from the start address to the end of its block, then the
// block's CRC, then the following blocks whole, each with its CRC, up to the end of the area
// (the OTP reads run on page by page this way). Writes to a one-time area take effect only with
// a programming pulse and only clear bits; a continuing write moves on to the next address.
struct AreaShape {
    int size;
    int block;
    bool oneTime;
    bool continues;
    bool dataCrc;
};

constexpr AreaShape ShapeOf(Zv3840Device::Area area) {
    using Area = Zv3840Device::Area;
    switch (area) {
        case Area::Otp:
            return {128, 32, true, true, true};
        case Area::Page4:
            return {32, 32, true, true, true};
        case Area::Eeprom:
            return {16, 16, false, true, true};
        case Area::Status:
            return {8, 8, true, false, true};
        case Area::Message:
            return {20, 20, false, true, true};
        case Area::Digest:
            return {20, 20, false, false, true};
        case Area::Control:
            return {1, 1, false, false, false};
    }
    return {0, 1, false, false, false};
}

struct CommandShape {
    std::uint8_t code;
    Zv3840Device::Kind kind;
    Zv3840Device::Area area;
};

inline constexpr std::array<CommandShape, 12> kChipCommands{{
    {0xC3, Zv3840Device::Kind::Read, Zv3840Device::Area::Otp},
    {0xFA, Zv3840Device::Kind::Read, Zv3840Device::Area::Page4},
    {0xE0, Zv3840Device::Kind::Read, Zv3840Device::Area::Eeprom},
    {0xAA, Zv3840Device::Kind::Read, Zv3840Device::Area::Status},
    {0xDD, Zv3840Device::Kind::Read, Zv3840Device::Area::Digest},
    {0x88, Zv3840Device::Kind::Read, Zv3840Device::Area::Control},
    {0x0F, Zv3840Device::Kind::Write, Zv3840Device::Area::Otp},
    {0xAF, Zv3840Device::Kind::Write, Zv3840Device::Area::Page4},
    {0x0E, Zv3840Device::Kind::Write, Zv3840Device::Area::Eeprom},
    {0x55, Zv3840Device::Kind::Write, Zv3840Device::Area::Status},
    {0x22, Zv3840Device::Kind::Write, Zv3840Device::Area::Message},
    {0x77, Zv3840Device::Kind::Write, Zv3840Device::Area::Control},
}};

// CONTROL bits the device acts on.
inline constexpr std::uint8_t kChipAuth = 0x01;
inline constexpr std::uint8_t kChipDone = 0x02;
inline constexpr std::uint8_t kChipPor = 0x04;
inline constexpr std::uint8_t kChipClear = 0x10;
inline constexpr std::uint8_t kChipProgK0 = 0x40;
inline constexpr std::uint8_t kChipProgK1 = 0x80;

// Bits of status byte 0x00: page p's write protection is bit p.
inline constexpr int kChipPage4ProtectBit = 4;
inline constexpr int kChipLockK0Bit = 6;
inline constexpr int kChipLockK1Bit = 7;
// Status address 0x07 cannot be written.
inline constexpr int kChipReadOnlyStatusAddress = 7;

}  // namespace zv::sim

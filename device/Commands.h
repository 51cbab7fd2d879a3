#pragma once

#include "link/Crc8.h"

#include <array>
#include <cstdint>

namespace zv {

// The zv3840's command set as data: the device commands, the decoder and the front ends read
// their facts here. The emulated device (sim/) keeps its own copy, as the hardware does; a test
// holds the two against each other.

// The function commands, the byte sent after the ROM command.
inline constexpr int kCmdReadMemoryPage = 0xC3;  // the device goes on with the next page
inline constexpr int kCmdReadPage4 = 0xFA;
inline constexpr int kCmdReadEeprom = 0xE0;
inline constexpr int kCmdReadStatus = 0xAA;
inline constexpr int kCmdReadControl = 0x88;
inline constexpr int kCmdReadDigest = 0xDD;
inline constexpr int kCmdWriteOtp = 0x0F;
inline constexpr int kCmdWritePage4 = 0xAF;
inline constexpr int kCmdWriteEeprom = 0x0E;
inline constexpr int kCmdWriteStatus = 0x55;
inline constexpr int kCmdWriteControl = 0x77;
inline constexpr int kCmdWriteMessage = 0x22;

// What a function command reaches.
enum class CommandArea : std::uint8_t { Otp, Page4, Eeprom, Status, Control, Message, Digest };

// The programming pulse between a write's CRC answer and its read-back.
enum class PulseRule : std::uint8_t {
    None,      // never
    EachByte,  // every byte: a one-time-programmable area
    KeyHalf,   // CONTROL: only when the value asks for a key half (ProgramKeyHalf)
};

// The bytes after the first of a write: the device moves on to the next address by itself and
// answers each with a CRC-8 of the byte alone, the register starting at the byte's address
// (LaterByteCrc).
enum class LaterBytes : std::uint8_t {
    None,      // the command writes one byte
    Checked,   // the CRC is compared; a mismatch stops the write
    Received,  // the CRC is received, not compared (the EEPROM's; its rule is not known)
};

struct CommandInfo {
    int code;
    const char* name;  // as the command set names it; the OTP/EEPROM writes add Byte or Block
    bool read;
    CommandArea area;
    // A read: the data bytes after the frame CRC (a block; ReadMemoryPage goes on block by
    // block through the area). A write: the bytes a block writes from address 0.
    int size;
    bool dataCrc;  // a read: a CRC-8 over the data follows them
    PulseRule pulse;
    LaterBytes laterBytes;
};

inline constexpr std::array<CommandInfo, 12> kCommandSet{{
    {kCmdReadMemoryPage, "ReadMemoryPage", true, CommandArea::Otp, 32, true, PulseRule::None,
     LaterBytes::None},
    {kCmdReadPage4, "ReadPage4", true, CommandArea::Page4, 32, true, PulseRule::None,
     LaterBytes::None},
    {kCmdReadEeprom, "ReadEeprom", true, CommandArea::Eeprom, 16, true, PulseRule::None,
     LaterBytes::None},
    {kCmdReadControl, "ReadControl", true, CommandArea::Control, 1, false, PulseRule::None,
     LaterBytes::None},
    {kCmdReadDigest, "ReadDigest", true, CommandArea::Digest, 20, true, PulseRule::None,
     LaterBytes::None},
    {kCmdReadStatus, "ReadStatus", true, CommandArea::Status, 8, true, PulseRule::None,
     LaterBytes::None},
    {kCmdWriteOtp, "WriteMemory", false, CommandArea::Otp, 128, false, PulseRule::EachByte,
     LaterBytes::Checked},
    {kCmdWritePage4, "WriteMemory", false, CommandArea::Page4, 32, false, PulseRule::EachByte,
     LaterBytes::Checked},
    {kCmdWriteEeprom, "WriteMemory", false, CommandArea::Eeprom, 16, false, PulseRule::None,
     LaterBytes::Received},
    {kCmdWriteStatus, "WriteStatusByte", false, CommandArea::Status, 1, false, PulseRule::EachByte,
     LaterBytes::None},
    {kCmdWriteControl, "WriteControl", false, CommandArea::Control, 1, false, PulseRule::KeyHalf,
     LaterBytes::None},
    {kCmdWriteMessage, "WriteMessage", false, CommandArea::Message, 20, false, PulseRule::None,
     LaterBytes::Checked},
}};

// The entry of a command byte; nullptr for a byte that is not a command.
constexpr const CommandInfo* FindCommand(int code) {
    for (const CommandInfo& info : kCommandSet) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

// The entry of a command byte of the set.
constexpr const CommandInfo& CommandOf(int code) {
    return *FindCommand(code);
}

// "Otp", "Page4", "Eeprom", "Status", "Control", "Message", "Digest".
constexpr const char* AreaName(CommandArea area) {
    switch (area) {
        case CommandArea::Otp:
            return "Otp";
        case CommandArea::Page4:
            return "Page4";
        case CommandArea::Eeprom:
            return "Eeprom";
        case CommandArea::Status:
            return "Status";
        case CommandArea::Control:
            return "Control";
        case CommandArea::Message:
            return "Message";
        case CommandArea::Digest:
            break;
    }
    return "Digest";
}

// The CRC-8 the device answers a later byte of a write with: of the byte alone, the register
// starting at the byte's address instead of 0.
inline int LaterByteCrc(int address, int value) {
    return Crc8Update(value, static_cast<std::uint8_t>(address));
}

// A named bit of a register.
struct NamedBit {
    int mask;
    const char* name;
};

// CONTROL register bits.
inline constexpr int kControlAuth = 0x01;
inline constexpr int kControlDone = 0x02;
inline constexpr int kControlPor = 0x04;
inline constexpr int kControlClear = 0x10;
inline constexpr int kControlProgK0 = 0x40;
inline constexpr int kControlProgK1 = 0x80;
inline constexpr int kControlNone = 0x00;

// The CONTROL bits by bit number, bit 0 first.
inline constexpr std::array<NamedBit, 8> kControlBits{{
    {kControlAuth, "AUTH"},
    {kControlDone, "DONE"},
    {kControlPor, "POR"},
    {0x08, "RSVD"},
    {kControlClear, "CLEAR"},
    {0x20, "RSVD"},
    {kControlProgK0, "PROGK0"},
    {kControlProgK1, "PROGK1"},
}};

// The name of a CONTROL bit by its mask ("PROGK0" for 0x40); "" for a value that is not one.
constexpr const char* ControlBitName(int mask) {
    for (const NamedBit& bit : kControlBits) {
        if (bit.mask == mask) {
            return bit.name;
        }
    }
    return "";
}

// Status bytes: 0x00 to 0x07, of which 0x07 is read only.
inline constexpr int kStatusBytes = 8;
inline constexpr int kLastWritableStatus = 0x06;

// Status byte 0x00. A bit reads 1 until programmed; programmed (0), its protection or lock is in
// force for good.
inline constexpr int kPageLockAddress = 0x00;
inline constexpr int kLockK0 = 0x40;
inline constexpr int kLockK1 = 0x80;
// The write-protection bit of OTP page 0..4.
constexpr int PageProtectBit(int page) {
    return 1 << page;
}

// The bits of status byte 0x00 by bit number, bit 0 first; bit 5 has no name and no button.
inline constexpr std::array<NamedBit, 8> kPageLockBits{{
    {PageProtectBit(0), "Page 0"},
    {PageProtectBit(1), "Page 1"},
    {PageProtectBit(2), "Page 2"},
    {PageProtectBit(3), "Page 3"},
    {PageProtectBit(4), "Page 4"},
    {0x20, ""},
    {kLockK0, "LOCKK0"},
    {kLockK1, "LOCKK1"},
}};

// The value that programs one bit alone: the other seven written as 1, which leaves them as
// they are (0xBF programs LOCKK0).
constexpr int ProgramBitValue(int mask) {
    return ~mask & 0xFF;
}

// The message area: 20 bytes at message addresses 0x00 to 0x13.
inline constexpr int kMessageBytes = 20;

// The device's own times, in seconds, beside the bus's (link/Protocol.h).
inline constexpr double kClearWait = 0.2;        // CLEAR needs longer to answer
inline constexpr double kEepromByteWait = 0.2;   // an EEPROM byte written alone or first
inline constexpr double kEepromLaterWait = 0.3;  // each later byte of an EEPROM block

}  // namespace zv

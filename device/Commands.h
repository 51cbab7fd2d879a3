#pragma once

namespace zv {

// The zv3840's function commands, the byte sent after the ROM command.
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

// CONTROL register bits.
inline constexpr int kControlAuth = 0x01;
inline constexpr int kControlDone = 0x02;
inline constexpr int kControlPor = 0x04;
inline constexpr int kControlClear = 0x10;
inline constexpr int kControlProgK0 = 0x40;
inline constexpr int kControlProgK1 = 0x80;
inline constexpr int kControlNone = 0x00;

// The device's own times, in seconds, beside the bus's (link/Protocol.h).
inline constexpr double kClearWait = 0.2;        // CLEAR needs longer to answer
inline constexpr double kEepromByteWait = 0.2;   // an EEPROM byte written alone or first
inline constexpr double kEepromLaterWait = 0.3;  // each later byte of an EEPROM block

}  // namespace zv

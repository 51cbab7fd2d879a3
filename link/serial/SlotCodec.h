#pragma once

#include <QByteArray>

#include <cstdint>

namespace zv::serial {

// The single-wire bus on a UART whose TX and RX are tied to the wire through an open-drain
// stage: every character sent is also received, ANDed with whatever the devices drove.
//
// Reset: one 0xF0 at 9600 baud holds the wire low for the start bit and four data bits
// (about 520 us); a device answering with presence pulls some of the upper bits low.
// Time slot: one character at 115200 baud (8.7 us a bit). 0xFF releases the wire after the
// start bit: a write-1 or read slot. 0x00 holds it low for the whole character: a write-0 slot.
// A device sending a 0 holds the wire low for 15 to 60 us from the start of the slot, which
// clears the low bits of the echo.
inline constexpr std::int32_t kResetBaud = 9600;
inline constexpr std::int32_t kSlotBaud = 115200;
inline constexpr std::uint8_t kResetChar = 0xF0;
inline constexpr std::uint8_t kSlotOne = 0xFF;
inline constexpr std::uint8_t kSlotZero = 0x00;

// --- Host side ---

// The slot character for one written bit.
inline std::uint8_t BitSlot(int bit) {
    return bit != 0 ? kSlotOne : kSlotZero;
}
// Eight slot characters for a byte, least significant bit first.
QByteArray ByteSlots(int value);
// Eight read slots.
QByteArray ReadSlots();

enum class SlotEcho { Zero, One, Invalid };
// What the wire did in a slot, from the character sent and the one received. The echo can only
// be the sent character with a run of low bits cleared from the start of the slot (the wire
// stays low until everyone releases it, and nothing can raise it while the host holds it low);
// anything else is a fault on the line.
SlotEcho DecodeSlotEcho(std::uint8_t sent, std::uint8_t echo);

enum class ResetEcho { NoPresence, Presence, Invalid };
// The answer to the reset character: unchanged means nobody answered. The low four bits are
// sent as 0 and must come back as 0.
ResetEcho DecodeResetEcho(std::uint8_t echo);

// --- Device side (emulator) ---

// The level the host drives in a slot: 1 when it releases the wire right after the start bit.
inline int HostLevel(std::uint8_t slotChar) {
    return (slotChar & 0x01) != 0 ? 1 : 0;
}
// The echo of a slot character when the bus level of the slot was busLevel.
std::uint8_t SlotAnswer(std::uint8_t slotChar, int busLevel);
// The echo of a reset character; presence pulls bit 4 (the first bit after the release).
std::uint8_t ResetAnswer(std::uint8_t resetChar, bool presence);

}  // namespace zv::serial

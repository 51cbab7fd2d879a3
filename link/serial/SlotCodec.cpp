#include "link/serial/SlotCodec.h"

namespace zv::serial {

QByteArray ByteSlots(int value) {
    QByteArray chars(8, '\0');
    for (int i = 0; i < 8; ++i) {
        chars[i] = static_cast<char>(BitSlot((value >> i) & 1));
    }
    return chars;
}

QByteArray ReadSlots() {
    return QByteArray(8, static_cast<char>(kSlotOne));
}

SlotEcho DecodeSlotEcho(std::uint8_t sent, std::uint8_t echo) {
    // Valid echoes are sent & (0xFF << k) for k = 0..8.
    for (int k = 0; k <= 8; ++k) {
        const auto mask = static_cast<std::uint8_t>((0xFF << k) & 0xFF);
        if (echo == (sent & mask)) {
            return echo == 0xFF ? SlotEcho::One : SlotEcho::Zero;
        }
    }
    return SlotEcho::Invalid;
}

ResetEcho DecodeResetEcho(std::uint8_t echo) {
    if ((echo & 0x0F) != 0) {
        return ResetEcho::Invalid;
    }
    return echo == kResetChar ? ResetEcho::NoPresence : ResetEcho::Presence;
}

std::uint8_t SlotAnswer(std::uint8_t slotChar, int busLevel) {
    if (busLevel != 0) {
        return slotChar;
    }
    // A device holds the wire for about 30 us: the start bit and data bits 0 to 2.
    return static_cast<std::uint8_t>(slotChar & 0xF8);
}

std::uint8_t ResetAnswer(std::uint8_t resetChar, bool presence) {
    return presence ? static_cast<std::uint8_t>(resetChar & 0xE0) : resetChar;
}

}  // namespace zv::serial

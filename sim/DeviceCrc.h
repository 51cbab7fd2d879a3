#pragma once

#include <cstdint>

namespace zv::sim {

// The device's own bus CRC-8 (x^8 + x^5 + x^4 + 1, reflected, from 0). Kept apart from the
// host's CRC code on purpose: the emulated device must catch a fault in the host's version.
constexpr std::uint8_t DeviceCrc8(std::uint8_t data, std::uint8_t crc) {
    for (int i = 0; i < 8; ++i) {
        const bool mix = ((crc ^ data) & 0x01) != 0;
        crc = static_cast<std::uint8_t>(crc >> 1);
        if (mix) {
            crc ^= 0x8C;
        }
        data = static_cast<std::uint8_t>(data >> 1);
    }
    return crc;
}

}  // namespace zv::sim

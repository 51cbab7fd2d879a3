#pragma once

#include <array>
#include <cstdint>

namespace zv::sim {

// Everything an emulated zv3840 keeps. A fresh device reads all ones everywhere except CONTROL,
// which has POR (0x04) set.
struct Zv3840State {
    std::array<std::uint8_t, 8> romId{};  // bus order: family code first, CRC byte last
    std::array<std::uint8_t, 128> otp{};  // OTP pages 0..3, address 0x00..0x7F
    std::array<std::uint8_t, 32> page4{};
    std::array<std::uint8_t, 16> eeprom{};
    std::array<std::uint8_t, 8> status{};  // status addresses 0x00..0x07
    std::uint8_t control = 0x04;
    // Key halves in key-text order (most significant byte first); the key is k1 followed by k0.
    std::array<std::uint8_t, 8> k0{};
    std::array<std::uint8_t, 8> k1{};
    std::array<std::uint8_t, 20> message{};  // index = message address
    std::array<std::uint8_t, 20> digest{};   // index = digest address

    static Zv3840State Fresh(const std::array<std::uint8_t, 8>& romId);
};

}  // namespace zv::sim

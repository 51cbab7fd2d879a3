#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace zv {

// The single-wire bus CRC-8 (x^8 + x^5 + x^4 + 1, reflected 0x8C, start 0, no final inversion),
// fed one byte at a time. Only the low eight bits of data are used.
std::uint8_t Crc8Update(int data, std::uint8_t crc);

// CRC-8 of a list of bytes, the register starting at 0.
std::uint8_t Crc8Of(std::initializer_list<int> bytes);
std::uint8_t Crc8Of(std::span<const int> bytes);

}  // namespace zv

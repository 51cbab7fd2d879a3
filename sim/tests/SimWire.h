/*
 * Test helpers that drive a bus only through the Adapter interface. Crc computes the bus CRC-8 bit
 * by bit, so tests can check the device's own CRC against a separate copy. Wire refers to one
 * adapter that it does not own, and turns resets, byte and bit transfers, a Switch(1)/Switch(0)
 * pair and ROM addressing into Read, Write and Switch calls on that adapter.
 */
#pragma once

#include "link/Adapter.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zv::sim::test {

// The bus CRC-8 written out the long way, apart from the device's copy, so that both are checked.
inline std::uint8_t Crc(std::initializer_list<int> bytes, std::uint8_t crc = 0) {
    for (int data : bytes) {
        for (int i = 0; i < 8; ++i) {
            // Bits go in least significant first. The feedback is the low bit of data XOR crc;
            // when it is 1, 0x18 is folded in, and after the right shift the feedback enters at
            // bit 7.
            const int feedback = (data ^ crc) & 1;
            if (feedback) {
                crc ^= 0x18;
            }
            crc = static_cast<std::uint8_t>((crc >> 1) | (feedback << 7));
            data >>= 1;
        }
    }
    return crc;
}

inline std::uint8_t Crc(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t crc = 0;
    for (const std::uint8_t b : bytes) {
        // Passing the running value as the seed chains the bytes, so this gives the same result as
        // one call over the whole list.
        crc = Crc({b}, crc);
    }
    return crc;
}

// Raw byte-level access to a bus through the adapter interface, nothing more.
struct Wire {
    // Not owned: the adapter must outlive the Wire.
    Adapter& adapter;

    void Reset() { adapter.Read(kModeSingleWire, kSubReset); }
    void Send(std::initializer_list<int> bytes) {
        for (int b : bytes) {
            adapter.Write(kModeSingleWire, kSubByte, b);
        }
    }
    void Send(const std::vector<std::uint8_t>& bytes) {
        for (int b : bytes) {
            adapter.Write(kModeSingleWire, kSubByte, b);
        }
    }
    int Recv() { return adapter.Read(kModeSingleWire, kSubByte); }
    std::vector<std::uint8_t> Recv(int count) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < count; ++i) {
            // Each Read result is cut to its low byte.
            bytes.push_back(static_cast<std::uint8_t>(Recv()));
        }
        return bytes;
    }
    // Only a read of exactly 128 counts as a 1 bit; any other value counts as 0.
    int RecvBit() { return adapter.Read(kModeSingleWire, kSubBit) == 128 ? 1 : 0; }
    void SendBit(int bit) { adapter.Write(kModeSingleWire, kSubBit, bit); }
    void Pulse() {
        adapter.Switch(1);
        adapter.Switch(0);
    }
    // Reset, then skip ROM.
    void Skip() {
        Reset();
        Send({0xCC});
    }
    void Match(const std::array<std::uint8_t, 8>& id) {
        Reset();
        // Follows the reset with 0x55 and then the eight id bytes, in array order, one Send per
        // byte.
        Send({0x55});
        for (int b : id) {
            Send({b});
        }
    }
};

}  // namespace zv::sim::test

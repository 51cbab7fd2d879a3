/*
 * Computes the single-wire bus CRC-8 one bit at a time, lowest data bit first. Crc8Of feeds each
 * byte in turn through Crc8Update from a register of 0, so an empty list gives 0.
 */
#include "link/Crc8.h"

namespace zv {

std::uint8_t Crc8Update(int data, std::uint8_t crc) {
    unsigned d = static_cast<unsigned>(data) & 0xFFu;
    unsigned c = crc;
    for (int i = 0; i < 8; ++i) {
        // Feedback is the lowest data bit against the lowest register bit. When it is 1, the
        // register is changed before it shifts.
        const unsigned feedback = (d ^ c) & 1u;
        if (feedback) {
            c ^= 0x18u;
        }
        c = ((c >> 1) | (feedback << 7)) & 0xFFu;
        d >>= 1;
    }
    return static_cast<std::uint8_t>(c);
}

std::uint8_t Crc8Of(std::initializer_list<int> bytes) {
    return Crc8Of(std::span<const int>(bytes.begin(), bytes.size()));
}

std::uint8_t Crc8Of(std::span<const int> bytes) {
    std::uint8_t crc = 0;
    for (int b : bytes) {
        crc = Crc8Update(b, crc);
    }
    return crc;
}

}  // namespace zv

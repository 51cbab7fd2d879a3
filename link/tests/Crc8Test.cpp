/*
 * Checks Crc8Update and Crc8Of against fixed expected values. Each table row is folded byte by
 * byte through Crc8Update from its start value, and rows that start at zero are also compared with
 * Crc8Of over the whole span. A second test checks that a byte followed by its own CRC gives zero,
 * for many start values.
 */
#include "link/Crc8.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv {
namespace {

// The bytes are ints, so values above 0xFF can be tried.
struct CrcCase {
    const char* what;
    std::vector<int> bytes;
    int start;
    int expected;
};

// Each call takes the previous result as its running CRC, so an empty list returns the start value
// unchanged.
std::uint8_t CrcFrom(const std::vector<int>& bytes, int start) {
    auto crc = static_cast<std::uint8_t>(start);
    for (int b : bytes) {
        crc = Crc8Update(b, crc);
    }
    return crc;
}

TEST(Crc8, EdgeValues) {
    const std::vector<CrcCase> cases = {
        {"single byte 01", {0x01}, 0, 0x5E},
        {"catalogue check", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0, 0xA1},
        {"read memory frame", {0xC3, 0x00, 0x00}, 0, 0xB7},
        {"empty block", {}, 0, 0x00},
        {"ROM ID of the default device", {0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}, 0, 0xDE},
        {"block followed by its own CRC", {0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE}, 0, 0},
        {"frame followed by its own CRC", {0xC3, 0x00, 0x00, 0xB7}, 0, 0},
        // Only the low eight bits of the data count.
        {"high bits ignored", {0x101}, 0, 0x5E},
    };
    for (const CrcCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CrcFrom(c.bytes, c.start), c.expected);
        // Crc8Of takes no start value, so only rows starting from zero can be compared with it.
        if (c.start == 0) {
            EXPECT_EQ(Crc8Of(std::span<const int>(c.bytes)), c.expected);
        }
    }
    EXPECT_EQ(Crc8Of({0xC3, 0x00, 0x00}), 0xB7);
}

TEST(Crc8, EveryByteFollowedByItsCrcGivesZero) {
    // Steps of 17 give sixteen start values, 0 through 255.
    for (int start = 0; start < 256; start += 17) {
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t crc = Crc8Update(b, static_cast<std::uint8_t>(start));
            ASSERT_EQ(Crc8Update(crc, crc), 0) << start << " " << b;
        }
    }
}

}  // namespace
}  // namespace zv

/*
 * Helpers that build bus ROM IDs and order them for search tests.
 */
#include "testing/RomIds.h"

#include "link/Crc8.h"

#include <random>
#include <set>

namespace zv::testing {

BusId WithCrc(BusId id) {
    std::uint8_t crc = 0;
    for (int i = 0; i < 7; ++i) {
        // The CRC runs over bytes 0 to 6, starting from 0, and is stored in byte 7.
        crc = Crc8Update(id[static_cast<std::size_t>(i)], crc);
    }
    id[7] = crc;
    return id;
}

std::uint64_t SearchBits(const BusId& id) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        // Byte i fills bits 8i to 8i+7, so the low bit of id[0] is bit 0, the first one searched.
        bits |= static_cast<std::uint64_t>(id[static_cast<std::size_t>(i)]) << (8 * i);
    }
    return bits;
}

bool ZeroFirst(const BusId& a, const BusId& b) {
    const std::uint64_t diff = SearchBits(a) ^ SearchBits(b);
    // diff & (~diff + 1) keeps only the lowest set bit: for diff 0b0110 it is 0b0010. a comes
    // first when b has a 1 there. Equal IDs give false.
    return diff != 0 && (SearchBits(b) & (diff & (~diff + 1))) != 0;  // lowest differing bit in b
}

RomId ScreenOrder(const BusId& id) {
    RomId screen{};
    for (int i = 0; i < 8; ++i) {
        screen[static_cast<std::size_t>(7 - i)] = id[static_cast<std::size_t>(i)];
    }
    return screen;
}

std::vector<BusId> RandomIds(int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::set<std::uint64_t> seen;
    std::vector<BusId> ids;
    while (static_cast<int>(ids.size()) < count) {
        BusId id{0x09};
        for (int i = 1; i < 7; ++i) {
            id[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random() & 0xFF);
        }
        id = WithCrc(id);
        // A repeated 64-bit value is skipped, so the loop runs until it has count distinct IDs. A
        // count of 0 or less returns an empty list.
        if (seen.insert(SearchBits(id)).second) {
            ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace zv::testing

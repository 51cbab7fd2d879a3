/*
 * Builds and checks 8-byte ROM IDs whose last byte is DeviceCrc8 over bytes 0 to 6, fed in order
 * from zero. AddRomIds tops up a list with IDs drawn from the seed and turns away duplicates by
 * comparing packed 64-bit keys.
 */
#include "sim/RomIds.h"

#include "sim/DeviceCrc.h"

#include <random>
#include <unordered_set>

namespace zv::sim {

namespace {

std::uint64_t Packed(const RomId& id) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        // Byte i fills bits 8i to 8i+7, so two IDs get the same key only when all eight bytes
        // match.
        v |= std::uint64_t{id[i]} << (8 * i);
    }
    return v;
}

std::uint8_t CrcOfFirstSeven(const RomId& id) {
    std::uint8_t crc = 0;
    for (int i = 0; i < 7; ++i) {
        crc = DeviceCrc8(id[i], crc);
    }
    return crc;
}

}  // namespace

RomId DefaultRomId() {
    return {0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE};
}

bool RomIdCrcValid(const RomId& id) {
    return CrcOfFirstSeven(id) == id[7];
}

void AddRomIds(std::vector<RomId>& ids, std::size_t count, std::uint64_t seed) {
    // The list is never shortened.
    if (ids.size() >= count) {
        return;
    }
    if (ids.empty()) {
        ids.push_back(DefaultRomId());
    }
    std::unordered_set<std::uint64_t> taken;
    for (const RomId& id : ids) {
        taken.insert(Packed(id));
    }
    // mt19937_64 is fully specified by the standard, so a seed gives the same IDs everywhere.
    std::mt19937_64 random(seed);
    while (ids.size() < count) {
        const std::uint64_t serial = random();
        RomId id{};
        id[0] = kFamilyCode;
        for (int i = 1; i < 7; ++i) {
            // Bytes 1 to 6 take the low 48 bits of the draw, lowest byte first. The top 16 bits
            // are not used.
            id[i] = static_cast<std::uint8_t>(serial >> (8 * (i - 1)));
        }
        id[7] = CrcOfFirstSeven(id);
        // A repeated ID is dropped and the loop draws again, so the list reaches count only with
        // distinct IDs.
        if (taken.insert(Packed(id)).second) {
            ids.push_back(id);
        }
    }
}

}  // namespace zv::sim

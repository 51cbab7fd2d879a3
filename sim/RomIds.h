#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zv::sim {

using RomId = std::array<std::uint8_t, 8>;  // bus order: family code first, CRC byte last

inline constexpr std::uint8_t kFamilyCode = 0x09;

// The ID of the first simulated device: bus bytes 09 56 34 12 EF CD AB DE.
RomId DefaultRomId();

// True when the last byte is the CRC-8 of the first seven.
bool RomIdCrcValid(const RomId& id);

// Appends IDs until ids holds count of them: DefaultRomId when ids is empty, then family-code
// IDs whose serial numbers come from the seed (the same seed gives the same IDs), each distinct
// from all others and with its CRC byte.
void AddRomIds(std::vector<RomId>& ids, std::size_t count, std::uint64_t seed);

}  // namespace zv::sim

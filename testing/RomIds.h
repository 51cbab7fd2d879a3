#pragma once

#include "link/Link.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zv::testing {

// A ROM ID in bus order, as a device holds it: family code first, CRC byte last.
using BusId = std::array<std::uint8_t, 8>;

// The ID with its CRC byte computed over the first seven.
BusId WithCrc(BusId id);
// The 64 bits in the order the search reads them: bit n - 1 is search bit n.
std::uint64_t SearchBits(const BusId& id);
// Zero-first order: at the first bit where two IDs differ, the one with 0 comes first.
bool ZeroFirst(const BusId& a, const BusId& b);
// The ID as the search lists it: screen order.
RomId ScreenOrder(const BusId& id);
// count distinct IDs of family 0x09 with correct CRCs, the same for one seed.
std::vector<BusId> RandomIds(int count, std::uint32_t seed);

}  // namespace zv::testing

#pragma once

#include <QString>

#include <array>
#include <span>

namespace zv {

// A ROM ID as the screen shows it: eight bytes, the CRC byte first and the family code last,
// the reverse of the order in which the bus carries them.
using RomId = std::array<int, 8>;

// The ID of the bytes as the bus carries them, family code first: the first eight (missing
// ones count as 0).
RomId RomIdFromBus(std::span<const int> busOrder);

// Each byte as two upper-case digits followed by a space: "DE AB CD EF 12 34 56 09 ".
QString RomIdText(const RomId& id);
// The 16 digits with nothing between them: "DEABCDEF12345609".
QString RomIdDigits(const RomId& id);

// "Select Device"'s reading of a typed ID: every space removed (CompactRomIdText), then pair n
// read as hex up to its first character that is not a digit (a pair that starts with one gives
// 0), missing pairs 0.
QString CompactRomIdText(const QString& text);
RomId ParseRomIdText(const QString& compacted);

}  // namespace zv

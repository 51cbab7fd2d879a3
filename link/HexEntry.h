#pragma once

#include <QString>

namespace zv {

// Value returned by ValidateHexByte for an entry that is not a hex byte.
inline constexpr int kNotAHexByte = 999;

// One to three hexadecimal digits (either case, leading zeros allowed) of value 0x00..0xFF give
// the value; anything else (empty, longer, a sign, a blank, "0x", above 0xFF) gives 999.
int ValidateHexByte(const QString& text);

// " is not a valid hex byte", after the entry as typed.
QString NotAHexByteMessage(const QString& entry);

}  // namespace zv

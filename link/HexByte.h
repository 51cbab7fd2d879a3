#pragma once

#include <QString>

namespace zv {

// Two upper-case hexadecimal digits for 0..255 ("0A", "FF"); larger values unpadded ("100").
QString HexByte(int value);

}  // namespace zv

/*
 * Parses a typed hex byte and words the message for an entry that fails.
 */
#include "link/HexEntry.h"

#include "digest/HexDigest.h"

namespace zv {

int ValidateHexByte(const QString& text) {
    if (text.isEmpty() || text.size() > 3) {
        return kNotAHexByte;
    }
    int value = 0;
    for (QChar ch : text) {
        const int digit = HexDigitValue(ch);
        if (digit < 0) {
            return kNotAHexByte;
        }
        value = value * 16 + digit;
    }
    // Three digits pass the length check, so 1FF parses to 511 and is refused here.
    return value > 0xFF ? kNotAHexByte : value;
}

QString NotAHexByteMessage(const QString& entry) {
    return entry + QStringLiteral(" is not a valid hex byte");
}

}  // namespace zv

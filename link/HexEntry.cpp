#include "link/HexEntry.h"

namespace zv {

int ValidateHexByte(const QString& text) {
    if (text.isEmpty() || text.size() > 3) {
        return kNotAHexByte;
    }
    int value = 0;
    for (QChar ch : text) {
        const int digit = QStringView(&ch, 1).toInt(nullptr, 16);
        const bool isHex = (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
                           (ch >= QLatin1Char('a') && ch <= QLatin1Char('f')) ||
                           (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'));
        if (!isHex) {
            return kNotAHexByte;
        }
        value = value * 16 + digit;
    }
    return value > 0xFF ? kNotAHexByte : value;
}

QString NotAHexByteMessage(const QString& entry) {
    return entry + QStringLiteral(" is not a valid hex byte");
}

}  // namespace zv

/*
 * Gives a value as upper-case hex, with a 0 in front of a single digit, so 10 gives 0A.
 */
#include "link/HexByte.h"

namespace zv {

QString HexByte(int value) {
    QString text = QString::number(value, 16).toUpper();
    if (text.size() == 1) {
        text.prepend(QLatin1Char('0'));
    }
    return text;
}

}  // namespace zv

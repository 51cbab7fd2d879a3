#include "digest/RandomMessage.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace zv {

int RandomMessageByte(double f) {
    if (!(f > 0.0)) {
        return 0;  // also NaN
    }
    const double scaled = f * 255.0;
    if (scaled >= 255.0) {
        return 255;
    }
    // Explicit half-to-even instead of nearbyint(), which would depend on the FPU rounding mode.
    const double whole = std::floor(scaled);
    const double rest = scaled - whole;  // exact for values this small
    const int n = static_cast<int>(whole);
    if (rest > 0.5) {
        return n + 1;
    }
    if (rest < 0.5) {
        return n;
    }
    return (n % 2 == 0) ? n : n + 1;
}

double SystemFractionSource::NextFraction() {
    return QRandomGenerator::system()->generateDouble();
}

int DrawMessageByte(FractionSource& source) {
    return RandomMessageByte(source.NextFraction());
}

QString RandomMessageText(int bytes, FractionSource& source) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(2 * std::max(bytes, 0));
    for (int i = 0; i < bytes; ++i) {
        const int value = DrawMessageByte(source);
        text.append(QLatin1Char(kDigits[value >> 4]));
        text.append(QLatin1Char(kDigits[value & 0x0F]));
    }
    return text;
}

QString RandomMessageText(int bytes) {
    SystemFractionSource source;
    return RandomMessageText(bytes, source);
}

}  // namespace zv

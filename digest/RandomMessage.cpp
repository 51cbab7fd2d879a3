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

Message RandomMessage(FractionSource& source) {
    QByteArray drawn(Message::kSize, '\0');
    for (char& byte : drawn) {
        byte = static_cast<char>(DrawMessageByte(source));
    }
    return Message::FromTextOrder(drawn);
}

Message RandomMessage() {
    SystemFractionSource source;
    return RandomMessage(source);
}

}  // namespace zv

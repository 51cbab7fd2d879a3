#pragma once

#include "digest/Message.h"

#include <QString>

namespace zv {

// A random message byte from a fraction 0 <= f < 1: f x 255 rounded to the nearest whole number,
// an exact half to the even one. So 0 and 255 come up about half as often as the other values.
// Values outside [0, 1) (and NaN) are held to 0..255.
int RandomMessageByte(double f);

// Where the fractions come from. The messages decide the device's secret key, so the program
// draws them from the operating system's secure generator; tests may script them.
class FractionSource {
public:
    virtual ~FractionSource() = default;
    // Returns 0 <= f < 1.
    virtual double NextFraction() = 0;
};

// The operating system's secure generator (QRandomGenerator::system()); holds no state itself.
class SystemFractionSource final : public FractionSource {
public:
    double NextFraction() override;
};

// One message byte drawn from the source.
int DrawMessageByte(FractionSource& source);

// A message of random bytes; the first byte drawn is the first pair of its text (address 0x13).
Message RandomMessage(FractionSource& source);
// The same from the operating system's secure generator.
Message RandomMessage();

}  // namespace zv

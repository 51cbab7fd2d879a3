#include "digest/RandomMessage.h"
#include "testing/PrintTo.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zv {
namespace {

TEST(RandomMessageByte, ScaledByTwoFiftyFiveRoundedHalfToEven) {
    const struct {
        double scaled;  // f x 255
        int expected;
    } halves[] = {{0.5, 0},     {1.5, 2},     {2.5, 2},     {3.5, 4},
                  {127.5, 128}, {128.5, 128}, {253.5, 254}, {254.5, 254}};
    for (const auto& c : halves) {
        const double f = c.scaled / 255.0;
        ASSERT_EQ(f * 255.0, c.scaled) << "not an exact half: " << c.scaled;
        EXPECT_EQ(RandomMessageByte(f), c.expected) << c.scaled;
        // Just either side of the half rounds to the nearer value.
        EXPECT_EQ(RandomMessageByte(std::nextafter(f, 0.0)), static_cast<int>(c.scaled));
        EXPECT_EQ(RandomMessageByte(std::nextafter(f, 1.0)), static_cast<int>(c.scaled) + 1);
    }

    const struct {
        double f;
        int expected;
    } ends[] = {{0.0, 0},
                {0.4 / 255.0, 0},
                {std::nextafter(1.0, 0.0), 255},
                {254.6 / 255.0, 255},
                {0.5, 128},  // 127.5
                {-0.25, 0},
                {1.0, 255},
                {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : ends) {
        EXPECT_EQ(RandomMessageByte(c.f), c.expected) << c.f;
    }
}

// Replays fixed fractions.
class ScriptedFractions final : public FractionSource {
public:
    explicit ScriptedFractions(std::vector<double> values) : values_(std::move(values)) {}
    double NextFraction() override { return values_.at(next_++); }

private:
    std::vector<double> values_;
    std::size_t next_ = 0;
};

TEST(RandomMessage, TheFirstByteDrawnIsTheFirstPairOfTheText) {
    std::vector<double> fractions(20, 0.0);
    fractions[0] = 10.0 / 255.0;
    fractions[1] = 171.0 / 255.0;
    fractions[19] = std::nextafter(1.0, 0.0);
    ScriptedFractions source(fractions);
    const Message message = RandomMessage(source);
    EXPECT_EQ(message.Text(), "0AAB0000000000000000000000000000000000FF");
    EXPECT_EQ(message[0x13], 0x0A);
    EXPECT_EQ(message[0x00], 0xFF);
}

TEST(RandomMessage, SystemGeneratorCoversTheWholeRange) {
    // 0x00 and 0xFF each come up with probability 1/510 per byte; in 40,000 bytes the chance
    // that either is missing is below 1e-30.
    std::vector<int> seen(256, 0);
    for (int m = 0; m < 2000; ++m) {
        const Message message = RandomMessage();
        for (const std::uint8_t value : message.ByAddress()) {
            ++seen[value];
        }
    }
    EXPECT_GT(seen[0x00], 0);
    EXPECT_GT(seen[0xFF], 0);
    // The ends are half as likely as the rest: a rough check that the factor is 255, not 256.
    EXPECT_LT(seen[0x00] + seen[0xFF], seen[0x80] + seen[0x81]);
}

TEST(SystemFractionSource, StaysInTheUnitInterval) {
    SystemFractionSource source;
    for (int i = 0; i < 10000; ++i) {
        const double f = source.NextFraction();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
}

}  // namespace
}  // namespace zv

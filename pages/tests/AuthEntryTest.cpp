/*
 * Checks the free functions behind the AUTH page's entry boxes. A message box must hold one or two
 * hex digits and comes back as two upper-case digits. A key must be exactly 32 hex digits, and the
 * byte error text names its address in two digits. Random message bytes stay within 0 to 255 and
 * reach both ends.
 */
#include "pages/AuthEntry.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace zv {
namespace {

TEST(MessageByteText, OneOrTwoHexDigitsBecomeTwoUpperCaseDigits) {
    struct Case {
        const char* text;
        std::optional<QString> result;
    };
    // Each failing case shows the parser trims nothing and takes no sign or third digit: a leading
    // or trailing space, a minus or a 100 all give no byte.
    const Case cases[] = {
        {"a", QStringLiteral("0A")},  {"0", QStringLiteral("00")},  {"ab", QStringLiteral("AB")},
        {"fF", QStringLiteral("FF")}, {"07", QStringLiteral("07")}, {"", std::nullopt},
        {"g", std::nullopt},          {"1g", std::nullopt},         {" 1", std::nullopt},
        {"1 ", std::nullopt},         {"100", std::nullopt},        {"-1", std::nullopt},
        {"x5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageByteText(QString::fromLatin1(c.text)), c.result) << c.text;
    }
}

TEST(IsKeyText, ExactlyThirtyTwoHexDigits) {
    // The mixed case in the last digits shows that lower- and upper-case hex both count.
    const QString good = QStringLiteral("00112233445566778899aabbccddEEFF");
    EXPECT_TRUE(IsKeyText(good));
    EXPECT_FALSE(IsKeyText(good.left(31)));
    EXPECT_FALSE(IsKeyText(good + QStringLiteral("0")));
    EXPECT_FALSE(IsKeyText(QString()));
    for (const char* bad : {"G", " ", "x", "-"}) {
        QString key = good;
        // Index 17 lies inside a 32-digit key, so only the character class, not the length, makes
        // these fail.
        key[17] = QLatin1Char(bad[0]);
        EXPECT_FALSE(IsKeyText(key)) << bad;
    }
}

TEST(MessageByteMessage, NamesTheAddressInTwoDigits) {
    EXPECT_TRUE(MessageByteMessage(0x05).contains(QStringLiteral("0x05")));
    EXPECT_TRUE(MessageByteMessage(0x13).contains(QStringLiteral("0x13")));
}

TEST(RandomMessageByte, StaysInOneByteAndReachesBothEnds) {
    // 0 and 255 each come with probability 1/510; in 20000 draws missing one is ~e^-39.
    std::array<int, 256> seen{};
    for (int i = 0; i < 20000; ++i) {
        const int value = RandomMessageByte();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 255);
        ++seen[value];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[255], 0);
    // The ends come about half as often as a middle value (rounding of f x 255).
    EXPECT_LT(seen[0] + seen[255], seen[127] + seen[128]);
}

}  // namespace
}  // namespace zv

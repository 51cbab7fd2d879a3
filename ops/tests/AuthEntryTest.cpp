#include "ops/AuthEntry.h"

#include <gtest/gtest.h>

#include <optional>

namespace zv {
namespace {

TEST(MessageByteText, OneOrTwoHexDigitsBecomeTwoUpperCaseDigits) {
    struct Case {
        const char* text;
        std::optional<QString> result;
    };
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
    const QString good = QStringLiteral("00112233445566778899aabbccddEEFF");
    EXPECT_TRUE(IsKeyText(good));
    EXPECT_FALSE(IsKeyText(good.left(31)));
    EXPECT_FALSE(IsKeyText(good + QStringLiteral("0")));
    EXPECT_FALSE(IsKeyText(QString()));
    for (const char* bad : {"G", " ", "x", "-"}) {
        QString key = good;
        key[17] = QLatin1Char(bad[0]);
        EXPECT_FALSE(IsKeyText(key)) << bad;
    }
}

TEST(MessageByteMessage, NamesTheAddressInTwoDigits) {
    EXPECT_TRUE(MessageByteMessage(0x05).contains(QStringLiteral("0x05")));
    EXPECT_TRUE(MessageByteMessage(0x13).contains(QStringLiteral("0x13")));
}

}  // namespace
}  // namespace zv

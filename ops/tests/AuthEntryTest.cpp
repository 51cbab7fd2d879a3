/*
 * Checks the text rules for authentication entries. Message bytes take one or two hex digits, and
 * keys take exactly 32 hex digits, with the length judged before the digits. A message byte's
 * message names its address in two digits. Twenty boxes become a Message read from address 0x13
 * down, and the first refusal is reported in that reading order. Typed key boxes follow
 * ValidateHexByte instead, which accepts three digits with a leading zero.
 */
#include "ops/AuthEntry.h"

#include <gtest/gtest.h>

#include <optional>

namespace zv {
namespace {

// Any surrounding space, a sign, a prefix or a third digit refuses the text, and an empty text is
// refused too.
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
        // Position 17 lies inside the string, so each case keeps the 32-character length and fails
        // on the digit alone.
        key[17] = QLatin1Char(bad[0]);
        EXPECT_FALSE(IsKeyText(key)) << bad;
    }
}

// The length is judged first: a short key with a stray character is refused for its length.
TEST(KeyRefusal, LengthBeforeDigits) {
    const QString good = QStringLiteral("00112233445566778899aabbccddEEFF");
    struct Case {
        QString key;
        std::optional<QString> refusal;
    };
    // "x" plus 30 digits has 31 characters and is refused for its length; "x" plus 31 digits has
    // 32 characters and is refused for its digits.
    const Case cases[] = {
        {good, std::nullopt},
        {QString(), KeyLengthMessage()},
        {good.left(31), KeyLengthMessage()},
        {good + QStringLiteral("0"), KeyLengthMessage()},
        {QStringLiteral("x") + good.left(30), KeyLengthMessage()},
        {QStringLiteral("x") + good.left(31), KeyDigitsMessage()},
        {good.left(31) + QStringLiteral(" "), KeyDigitsMessage()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyRefusal(c.key), c.refusal) << c.key.toStdString();
    }
}

TEST(MessageByteMessage, NamesTheAddressInTwoDigits) {
    EXPECT_TRUE(MessageByteMessage(0x05).contains(QStringLiteral("0x05")));
    EXPECT_TRUE(MessageByteMessage(0x13).contains(QStringLiteral("0x13")));
}

// Box n holds the byte of message address n; the page reads the row from 0x13 down.
TEST(EnteredMessage, BoxesByAddressAndTheFirstRefusalInReadingOrder) {
    std::array<QString, 20> boxes;
    for (int n = 0; n < 20; ++n) {
        // Boxes 16 to 19 hold "10" to "13", two digits each.
        boxes[n] = QString::number(n, 16);  // one digit up to 0x0F: "a" counts as 0x0A
    }
    int refused = -1;
    const std::optional<Message> message = EnteredMessage(boxes, &refused);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Text(), "131211100F0E0D0C0B0A09080706050403020100");
    EXPECT_EQ(refused, -1);

    boxes[3] = QStringLiteral("G");
    boxes[12] = QStringLiteral("");
    EXPECT_FALSE(EnteredMessage(boxes, &refused));
    // Box 12 is empty and box 3 holds "G"; reading from 0x13 down reaches 12 first.
    EXPECT_EQ(refused, 12) << "0x12 comes before 0x03 in the row";
}

TEST(TypedKeyMessage, EveryBoxAHexByteAsValidateHexByteJudgesIt) {
    std::array<QString, 20> boxes;
    boxes.fill(QStringLiteral("00"));
    boxes[0] = QStringLiteral("a");
    // MessageByteText would refuse "0fF" for having three digits, but here only the value counts.
    boxes[19] = QStringLiteral("0fF");  // three digits, value 0xFF
    const std::optional<Message> message = TypedKeyMessage(boxes);
    ASSERT_TRUE(message);
    // Box 19 comes first, then 18 zero bytes as 36 digits, then box 0's "0A".
    EXPECT_EQ(message->Text(), "FF" + QString(36, QLatin1Char('0')) + "0A");
    for (const char* bad : {"", "G", "100", " 1"}) {
        std::array<QString, 20> wrong = boxes;
        wrong[7] = QLatin1String(bad);
        EXPECT_FALSE(TypedKeyMessage(wrong)) << bad;
    }
}

}  // namespace
}  // namespace zv

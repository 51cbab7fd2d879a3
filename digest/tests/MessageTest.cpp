/*
 * Tests Message's text form, which lists the bytes from the highest address down: the first hex
 * pair is address 0x13 and the last is address 0x00. Counting gives a message whose every byte
 * equals its address, so each direction of the conversions can be checked against one fixed text
 * and round-tripped. Other tests check that parsing accepts only forty hex digits, and that
 * digests computed from a Message agree with those from its text and with the testing oracle, byte
 * for byte under the reversed address order.
 */
#include "digest/HexDigest.h"
#include "digest/Message.h"
#include "testing/Oracle.h"
#include "testing/PrintTo.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace zv {
namespace {

// Byte a at message address a: the text reads from 0x13 down to 0x00.
const QString kCountingText = QStringLiteral("131211100F0E0D0C0B0A09080706050403020100");

// Address a holds the value a, so its text is kCountingText: address 0x13 holds 0x13 and comes
// first.
Message Counting() {
    Message message;
    for (int a = 0; a < Message::kSize; ++a) {
        message.Set(a, static_cast<std::uint8_t>(a));
    }
    return message;
}

TEST(Message, TheTextsFirstPairIsAddress13) {
    const std::optional<Message> read = Message::FromText(kCountingText);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, Counting());
    EXPECT_EQ(read->Text(), kCountingText);
    // TextOrder gives the bytes in text order, so its byte 0 is address 0x13's value.
    EXPECT_EQ(read->TextOrder(), QByteArray::fromHex(kCountingText.toLatin1()));
    // Reading the text-order bytes back gives the same message, so the two directions agree.
    EXPECT_EQ(Message::FromTextOrder(read->TextOrder()), *read);
}

TEST(Message, FromTextTakesExactlyFortyDigitsOfEitherCase) {
    const std::optional<Message> lower = Message::FromText(kCountingText.toLower());
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->Text(), kCountingText) << "shown in upper case";

    QString letter = kCountingText;
    // Keeps the length at forty but puts a non-hex letter into the digits.
    letter[7] = QLatin1Char('G');
    QString blank = kCountingText;
    blank[0] = QLatin1Char(' ');
    // Each fails differently: 39 digits, 41 digits, a null text, a non-hex letter, a leading
    // blank, and a "0x" prefix that keeps the length at forty but replaces two digits.
    for (const QString& bad : {kCountingText.left(39), kCountingText + "0", QString(), letter,
                               blank, QStringLiteral("0x") + kCountingText.mid(2)}) {
        EXPECT_FALSE(Message::FromText(bad)) << bad.toStdString();
    }
}

TEST(Message, ByteDigestsMatchTheTextDigestsAndTheDevicesOrder) {
    // A fixed seed draws the same keys and messages on every run, so a failing round can be
    // reproduced by its number.
    QRandomGenerator generator(3840);
    for (int round = 0; round < 20; ++round) {
        QByteArray key(16, '\0');
        QByteArray inOrder(20, '\0');
        for (char& b : key) {
            b = static_cast<char>(generator.bounded(256));
        }
        for (char& b : inOrder) {
            b = static_cast<char>(generator.bounded(256));
        }
        const QString keyText = QString::fromLatin1(key.toHex().toUpper());
        // Built from text-order bytes, so inOrder[0] is address 0x13 and inOrder[19] is address
        // 0x00.
        const Message message = Message::FromTextOrder(inOrder);

        const Digest digest = KeyedDigest(keyText, message);
        EXPECT_EQ(digest.Text(), KeyedDigest(keyText, message.Text())) << round;
        // SHA-1's first output byte belongs to digest address 0x13.
        const QByteArray expected = testing::KeyedDigest(key, inOrder);
        EXPECT_EQ(digest[0x13], static_cast<std::uint8_t>(expected[0])) << round;
        // The last output byte belongs to address 0x00, the other end of the reversed order.
        EXPECT_EQ(digest[0x00], static_cast<std::uint8_t>(expected[19])) << round;
        // The key half must not depend on whether it is computed from the message or from its
        // text.
        EXPECT_EQ(KeyHalfFromMessage(message), KeyHalfFromMessage(message.Text())) << round;
    }
    EXPECT_EQ(KeyHalfFromMessage(Counting()), "091CA22491C81EA1");  // computed elsewhere
}

}  // namespace
}  // namespace zv

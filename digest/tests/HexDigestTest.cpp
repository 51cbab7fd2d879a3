/*
 * Checks the text-based digest helpers: SHA-1 against FIPS 180 vectors, and KeyedDigest and
 * KeyHalfFromMessage against answers computed elsewhere and against testing::KeyedDigest, which
 * works on raw bytes. The random rounds come from a fixed seed, so each run repeats. Other tests
 * pin down case handling, the 40 upper-case digit result, the difference from HMAC-SHA1 and the
 * byte order of the message text.
 */
#include "digest/HexDigest.h"
#include "testing/Oracle.h"
#include "testing/PrintTo.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zv {
namespace {

QByteArray Hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

QString ToHexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// The device's digest computed here from raw bytes, without any text parsing.
QString DeviceDigest(const QByteArray& key, const QByteArray& message) {
    // Works from raw bytes, so a mismatch with the text-based KeyedDigest points at its text
    // handling.
    return ToHexText(zv::testing::KeyedDigest(key, message));
}

QByteArray RandomBytes(QRandomGenerator& generator, int count) {
    QByteArray bytes(count, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(generator.bounded(256));
    }
    return bytes;
}

// Anchored at both ends, so a longer or lower-case result fails.
const QRegularExpression kFortyUpperDigits(QStringLiteral("^[0-9A-F]{40}$"));

TEST(Sha1HexDigest, Fips180Vectors) {
    const struct {
        QByteArray input;
        const char* digest;
    } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {QByteArray(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    // The vectors include the empty input and a million 'a' bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(Sha1HexDigest(c.input), QString::fromLatin1(c.digest));
    }
}

TEST(KeyedDigest, KnownAnswerComputedElsewhere) {
    // Computed with a separate SHA-1 implementation: SHA-1(K || SHA-1(K || M)).
    EXPECT_EQ(
        KeyedDigest("0123456789ABCDEFFEDCBA9876543210", "132D3D1650C0981854D5F1242F26E22FB963ECF2"),
        "46A266B31D367ABEC01F753C5AD5EC1605D9D867");
}

TEST(KeyedDigest, MatchesRawByteComputation) {
    // A fixed seed makes the 50 rounds the same on each run.
    QRandomGenerator generator(3840);
    for (int round = 0; round < 50; ++round) {
        const QByteArray key = RandomBytes(generator, 16);
        const QByteArray message = RandomBytes(generator, 20);
        // The bytes go in as upper-case hex text, the form callers pass.
        const QString digest = KeyedDigest(ToHexText(key), ToHexText(message));
        EXPECT_EQ(digest, DeviceDigest(key, message)) << "round " << round;
        EXPECT_TRUE(kFortyUpperDigits.match(digest).hasMatch()) << digest.toStdString();
    }
}

TEST(KeyedDigest, LowerCaseInputGivesTheSameUpperCaseDigest) {
    const QString key = "0123456789abcdeffedcba9876543210";
    const QString message = "a1b2c3d4e5f60718293a4b5c6d7e8f90aabbccdd";
    const QString digest = KeyedDigest(key, message);
    EXPECT_EQ(digest, KeyedDigest(key.toUpper(), message.toUpper()));
    EXPECT_TRUE(kFortyUpperDigits.match(digest).hasMatch()) << digest.toStdString();
}

TEST(KeyedDigest, DiffersFromHmacSha1) {
    const QByteArray key = Hex("0123456789ABCDEFFEDCBA9876543210");
    const QByteArray message = Hex("132D3D1650C0981854D5F1242F26E22FB963ECF2");
    const QString hmac =
        ToHexText(QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1));
    // The HMAC value is pinned first, so the inequality below compares against a known HMAC.
    EXPECT_EQ(hmac, "8FD992A0DB142F235CBC3D4908CF43D4ABD42158");  // computed elsewhere
    EXPECT_NE(KeyedDigest(ToHexText(key), ToHexText(message)), hmac);
}

TEST(KeyedDigest, MessageByteOrderMatters) {
    const QString key = "0123456789ABCDEFFEDCBA9876543210";
    const QString message = "132D3D1650C0981854D5F1242F26E22FB963ECF2";
    // Swap the byte for address 0x13 (first pair) with the byte for 0x00 (last pair).
    const QString swapped = message.right(2) + message.mid(2, 36) + message.left(2);
    ASSERT_NE(swapped, message);
    EXPECT_NE(KeyedDigest(key, swapped), KeyedDigest(key, message));
    // The raw-byte digest agrees, so the swapped text is read pair by pair in its own order.
    EXPECT_EQ(KeyedDigest(key, swapped), DeviceDigest(QByteArray::fromHex(key.toLatin1()),
                                                      QByteArray::fromHex(swapped.toLatin1())));
}

TEST(KeyHalfFromMessage, IsTheLastSixteenDigitsOfTheMessageDigest) {
    const QString message = "132D3D1650C0981854D5F1242F26E22FB963ECF2";
    const QString full = ToHexText(QCryptographicHash::hash(QByteArray::fromHex(message.toLatin1()),
                                                            QCryptographicHash::Sha1));
    EXPECT_EQ(KeyHalfFromMessage(message), "091CA22491C81EA1");  // computed elsewhere
    // The key half is the last 16 of the 40 digits, not the first.
    EXPECT_EQ(KeyHalfFromMessage(message), full.right(16));
    EXPECT_NE(KeyHalfFromMessage(message), full.left(16));
    // Lower-case message text gives the same upper-case half.
    EXPECT_EQ(KeyHalfFromMessage(message.toLower()), "091CA22491C81EA1");
}

}  // namespace
}  // namespace zv

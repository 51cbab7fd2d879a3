// The key derivation from a master secret, pinned: HKDF itself to RFC 5869's test vectors, and
// the tool's use of it to one vector of its own (computed apart from the tool, with Python's
// hmac module), so the keys of devices in the field can never change unnoticed.
#include "cli/MasterKey.h"

#include "cli/DeviceIds.h"
#include "testing/PrintTo.h"

#include <gtest/gtest.h>

namespace zv::cli {
namespace {

QByteArray Range(int from, int to) {
    QByteArray bytes;
    for (int b = from; b < to; ++b) {
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

TEST(MasterKey, HkdfGivesTheRfc5869Sha256Vectors) {
    const struct {
        const char* name;
        QByteArray ikm;
        QByteArray salt;
        QByteArray info;
        int length;
        const char* okm;
    } cases[] = {
        {"A.1 basic", QByteArray(22, '\x0b'), Range(0x00, 0x0d), Range(0xf0, 0xfa), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"A.2 long inputs", Range(0x00, 0x50), Range(0x60, 0xb0), Range(0xb0, 0x100), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
         "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"A.3 no salt, no info", QByteArray(22, '\x0b'), QByteArray(), QByteArray(), 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> okm = HkdfSha256(c.ikm, c.salt, c.info, c.length);
        ASSERT_TRUE(okm);
        EXPECT_EQ(okm->toHex(), QByteArray(c.okm));
    }
}

TEST(MasterKey, TheDerivationOfADevicesMessagesAndKeyIsPinned) {
    const std::optional<RomId> id = ParseRomIdDigits(QStringLiteral("DEABCDEF12345609"));
    ASSERT_TRUE(id);
    const QByteArray master = Range(0x00, 0x20);
    const std::optional<std::array<Message, 2>> messages = DerivedMessages(master, *id);
    ASSERT_TRUE(messages);
    EXPECT_EQ((*messages)[0].Text(), "6976D6001211A6262C3CE9177D36DE4059494C7D");
    EXPECT_EQ((*messages)[1].Text(), "928571C78E9B21692096EFBB99E826EB3676A1F7");
    EXPECT_EQ(DerivedKey(master, *id), QStringLiteral("D92F5E4B59CB5BA5F51D285EE83AA6C7"));

    // The ID is the salt: another device, another key; the master secret decides all.
    const std::optional<RomId> other = ParseRomIdDigits(QStringLiteral("81BD5FBB686F6809"));
    ASSERT_TRUE(other);
    EXPECT_NE(DerivedKey(master, *other), DerivedKey(master, *id));
    EXPECT_NE(DerivedKey(Range(0x01, 0x21), *id), DerivedKey(master, *id));
}

}  // namespace
}  // namespace zv::cli

/*
 * Google Test checks of the hex helpers and the ROM ID conversions. Each test walks a table that
 * pairs an input with the exact bytes, text or value expected. This pins down the lenient readers'
 * edge cases (blanks, bad pairs, short text, non-ASCII digits) beside the strict readers'
 * refusals. Byte results are compared as upper-case hex text, so a failure prints readable digits.
 */
#include "hex/Hex.h"
#include "hex/RomId.h"
#include "testing/PrintTo.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv {
namespace {

// Builds expected bytes with Qt's own decoder, independent of the code under test.
QByteArray Hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

QString ToHexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

const RomId kDefaultId{0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x09};  // screen order

struct Str2ByteCase {
    const char* name;
    QString text;
    int count;
    QByteArray expected;
};

TEST(Str2Byte, PairsFromTheStart) {
    QString eighty;
    QByteArray firstThirtySix;
    // Builds 40 lower-case pairs from "a0" to "c7". Every value from 0xA0 to 0xC7 already has two
    // digits, so the width-2 padding never adds a blank, and the text is exactly 80 characters.
    for (int i = 0; i < 40; ++i) {
        eighty += QStringLiteral("%1").arg(i + 0xA0, 2, 16);
        if (i < 36) {
            firstThirtySix.append(static_cast<char>(i + 0xA0));
        }
    }
    // The 36-byte case below only shows that the pairs past count are ignored if the text really
    // holds 80 digits.
    ASSERT_EQ(eighty.size(), 80);

    // "ABC" splits into "AB" and "C", giving 0xAB then 0x0C. "0x12" splits into "0x", where the
    // 'x' ends the pair at 0, and "12". The non-ASCII first character ends its pair before the '1'
    // can count.
    const Str2ByteCase cases[] = {
        {"mixed case", "0a1B", 2, Hex("0A1B")},
        {"odd length", "ABC", 2, Hex("AB0C")},
        {"empty text", "", 20, QByteArray(20, '\0')},
        {"letter first ends the pair", "G1", 1, Hex("00")},
        {"letter second ends the pair", "1G", 1, Hex("01")},
        {"trailing blank skipped", "1 ", 1, Hex("01")},
        {"leading blank skipped", " 1", 1, Hex("01")},
        {"tab skipped", "\t7", 1, Hex("07")},
        {"line feed skipped", "\n7", 1, Hex("07")},
        {"carriage return is not skipped", "\r7", 1, Hex("00")},
        {"two blanks", "  ", 1, Hex("00")},
        {"a bad pair does not shift the next", "ZZ12", 2, Hex("0012")},
        {"prefix is not understood", "0x12", 2, Hex("0012")},
        {"non-ASCII digit ends the pair",
         QString::fromUtf8("\xEF\xBC\x91"
                           "1"),
         1, Hex("00")},
        {"short text pads with zeros", "FFFF", 3, Hex("FFFF00")},
        {"80 digits into 36 bytes", eighty, 36, firstThirtySix},
        {"no count", "12", 0, QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy checks that the caller's text is left as it was after the call.
        const QString before = c.text;
        EXPECT_EQ(ToHexText(str2byte(c.text, c.count)), ToHexText(c.expected));
        EXPECT_EQ(c.text, before);
    }
}

TEST(HexByte, Digits) {
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "00"}, {10, "0A"}, {0x5E, "5E"}, {255, "FF"}, {256, "100"}, {0xABC, "ABC"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(HexByte(value), QString::fromLatin1(text)) << value;
    }
}

TEST(ValidateHexByte, AcceptedAndRefusedEntries) {
    // Three digits pass only with a leading zero ("0FF", "00A"), while "100" and "1FF" fail as
    // above 0xFF. A blank on either side is refused here, unlike in str2byte.
    const std::vector<std::pair<const char*, int>> cases = {
        {"a", 0x0A}, {"A", 0x0A},  {"1F", 0x1F},  {"ff", 0xFF},          {"0FF", 255},
        {"00A", 10}, {"0", 0},     {"000", 0},    {"100", 999},          {"1FF", 999},
        {"-1", 999}, {"0x5", 999}, {"ABCD", 999}, {" 5", 999},           {"", 999},
        {"G1", 999}, {"5 ", 999},  {"+5", 999},   {"\xef\xbc\x91", 999},  // full-width digit one
    };
    for (const auto& [entry, expected] : cases) {
        EXPECT_EQ(ValidateHexByte(QString::fromUtf8(entry)), expected) << entry;
    }
    EXPECT_EQ(NotAHexByteMessage(QStringLiteral("G1")),
              QStringLiteral("G1 is not a valid hex byte"));
    // An empty entry still gets a message, which then starts with the blank.
    EXPECT_EQ(NotAHexByteMessage(QString()), QStringLiteral(" is not a valid hex byte"));
}

TEST(HexText, EveryByteAsTwoUpperCaseDigits) {
    EXPECT_EQ(HexText(QByteArray()), QString());
    EXPECT_EQ(HexText(Hex("000A5EFF")), QStringLiteral("000A5EFF"));
    // The appender takes a value's low byte, as a text built byte by byte from bus values does.
    for (int value = -1; value <= 0x100; ++value) {
        QString appended = QStringLiteral("x");
        AppendHexByte(appended, value);
        EXPECT_EQ(appended, QStringLiteral("x") + HexByte(value & 0xFF)) << value;
    }
    EXPECT_EQ(HexDigits(0), QStringLiteral("0"));
    EXPECT_EQ(HexDigits(0x1ff), QStringLiteral("1FF"));
}

TEST(BytesOfHexText, AnEvenNumberOfDigitsAndNothingElse) {
    const struct {
        const char* text;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", QByteArray()},     {"0a1B", Hex("0A1B")},
        {"FF00", Hex("FF00")},  {"ABC", std::nullopt},                       // a digit short
        {"0x12", std::nullopt},                                              // a prefix
        {"1 2 ", std::nullopt},                                              // blanks
        {"G1", std::nullopt},   {"\xef\xbc\x91\xef\xbc\x91", std::nullopt},  // full-width digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BytesOfHexText(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(HexDigitValue, AsciiDigitsOnly) {
    // Every one of the 128 ASCII codes is checked against a separate formula, for both overloads.
    for (int c = 0; c < 0x80; ++c) {
        const int expected = c >= '0' && c <= '9'   ? c - '0'
                             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                             : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                    : -1;
        EXPECT_EQ(HexDigitValue(static_cast<char>(c)), expected) << c;
        EXPECT_EQ(HexDigitValue(QChar(c)), expected) << c;
    }
    EXPECT_EQ(HexDigitValue(QChar(0xFF11)), -1);  // full-width digit one
    EXPECT_EQ(HexDigitValue(QChar(0x0131)), -1);  // its low byte is '1'
    EXPECT_TRUE(AllHexDigits(u"09afAF"));
    EXPECT_TRUE(AllHexDigits(u""));
    EXPECT_FALSE(AllHexDigits(u"12 "));
}

TEST(RomIdText, CompactAndParse) {
    EXPECT_EQ(CompactRomIdText(QStringLiteral("de ab cd ef 12 34 56 09")),
              QStringLiteral("deabcdef12345609"));
    EXPECT_EQ(CompactRomIdText(QStringLiteral("  DE AB  ")), QStringLiteral("DEAB"));

    struct Case {
        const char* compacted;
        RomId expected;
    };
    // Ten digits fill five bytes. An eleventh digit forms the pair "3" on its own and gives 0x03.
    // Digits past the sixteenth are never read.
    const std::vector<Case> cases = {
        {"deabcdef12345609", kDefaultId},
        {"DEABCDEF12345609", kDefaultId},
        {"deabcdef12", {0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0, 0, 0}},  // 10 digits
        {"deabcdef123", {0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0x03, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1gab", {0x01, 0xAB, 0, 0, 0, 0, 0, 0}},  // stops at the first non-hex character
        {"g1ab", {0x00, 0xAB, 0, 0, 0, 0, 0, 0}},  // a pair that starts with one gives 0
        {"deabcdef1234560911", kDefaultId},        // beyond eight pairs is ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseRomIdText(QString::fromLatin1(c.compacted)), c.expected) << c.compacted;
    }
    EXPECT_EQ(RomIdText(kDefaultId), QStringLiteral("DE AB CD EF 12 34 56 09 "));
}

TEST(RomIdText, BusOrderIsTheScreenOrderReversed) {
    const std::vector<int> bus = {0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE};
    // The bus vector is kDefaultId backwards, so reversing it gives kDefaultId back.
    EXPECT_EQ(RomIdFromBus(bus), kDefaultId);
    EXPECT_EQ(RomIdDigits(RomIdFromBus(bus)), QStringLiteral("DEABCDEF12345609"));
    // Only the first eight count; missing ones are 0.
    EXPECT_EQ(RomIdFromBus(std::vector<int>{0x09, 0x56}), (RomId{0, 0, 0, 0, 0, 0, 0x56, 0x09}));
}

}  // namespace
}  // namespace zv

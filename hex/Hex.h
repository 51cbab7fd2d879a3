#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace zv {

// Hexadecimal text: how every byte is written on screen, in the trace, the files and the
// messages, and how every typed or stored hex text is read.

// 0..15 for an ASCII hexadecimal digit (either case), -1 for anything else.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}
inline int HexDigitValue(QChar c) {
    return c.unicode() < 0x80 ? HexDigitValue(static_cast<char>(c.unicode())) : -1;
}

// The value of the hexadecimal digits at the start of text, up to its first other character
// (0 when it starts with one): a pair of typed digits read as the tool always read them.
int LeadingHexValue(QStringView text);

// True when every character is an ASCII hexadecimal digit, either case (so for "" too).
bool AllHexDigits(QStringView text);

// The value's upper-case hexadecimal digits, without prefix or padding ("A", "1FF").
QString HexDigits(int value);

// Two upper-case hexadecimal digits for 0..255 ("0A", "FF"); larger values unpadded ("100").
QString HexByte(int value);

// Appends the two upper-case digits of value's low byte: for long texts built a byte at a time
// (the decoder's rows), so it is inline.
inline void AppendHexByte(QString& out, int value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += QLatin1Char(kDigits[(value >> 4) & 0x0F]);
    out += QLatin1Char(kDigits[value & 0x0F]);
}

// The bytes as upper-case digit pairs, with nothing between them.
QString HexText(QByteArrayView bytes);

// An even number of hexadecimal digits (either case) as its bytes, first pair first; nothing
// for any other text. Strict: what the tool itself stored or a field that must be exact.
std::optional<QByteArray> BytesOfHexText(QStringView text);

// Hexadecimal text to bytes: byte k is the value of the k-th digit pair from the start of the
// text (either case; blanks, tabs and line feeds skipped; the first other non-hex character ends
// the pair; missing pairs give 0). Always returns exactly count bytes (none for count <= 0).
QByteArray str2byte(const QString& text, int count);

// Value returned by ValidateHexByte for an entry that is not a hex byte.
inline constexpr int kNotAHexByte = 999;

// One to three hexadecimal digits (either case, leading zeros allowed) of value 0x00..0xFF give
// the value; anything else (empty, longer, a sign, a blank, "0x", above 0xFF) gives 999.
int ValidateHexByte(const QString& text);

// " is not a valid hex byte", after the entry as typed.
QString NotAHexByteMessage(const QString& entry);

}  // namespace zv

/*
 * Converts between bytes and hexadecimal text. Digit values come from HexDigitValue, and values
 * are written as upper-case digits through QString::number or AppendHexByte. Text is read back
 * either strictly (BytesOfHexText, ValidateHexByte) or leniently (str2byte, LeadingHexValue). The
 * lenient str2byte first cuts the text into fixed two-character pairs and only then drops blanks
 * inside each pair, so a bad pair never shifts the pairs after it.
 */
#include "hex/Hex.h"

namespace zv {

namespace {

// One digit pair of str2byte as a hexadecimal number: blanks, tabs and line feeds are skipped,
// any other character that is not a digit ends the number (so "G1" is 0 and "1G" is 1).
int PairValue(QStringView pair) {
    QString digits;
    for (const QChar c : pair) {
        if (c != u' ' && c != u'\t' && c != u'\n') {
            digits += c;
        }
    }
    // The pair " 1" becomes "1" here and gives 1, while "  " becomes empty and gives 0.
    return LeadingHexValue(digits);
}

}  // namespace

int LeadingHexValue(QStringView text) {
    int value = 0;
    for (const QChar c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            break;
        }
        // For "1G" the digit 1 gives 1, then 'G' stops the loop, so the result is 1.
        value = value * 16 + digit;
    }
    return value;
}

bool AllHexDigits(QStringView text) {
    for (const QChar c : text) {
        if (HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

QString HexDigits(int value) {
    return QString::number(value, 16).toUpper();
}

QString HexByte(int value) {
    QString text = HexDigits(value);
    // Only values below 16 need padding; 256 and above already give three or more digits and stay
    // unpadded.
    if (text.size() == 1) {
        text.prepend(QLatin1Char('0'));
    }
    return text;
}

QString HexText(QByteArrayView bytes) {
    QString text;
    text.reserve(2 * bytes.size());
    for (const char b : bytes) {
        AppendHexByte(text, static_cast<unsigned char>(b));
    }
    return text;
}

std::optional<QByteArray> BytesOfHexText(QStringView text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    // There is one byte per two digits, so "0a1B" gives 0x0A then 0x1B.
    QByteArray bytes(text.size() / 2, '\0');
    for (qsizetype j = 0; j < bytes.size(); ++j) {
        const int high = HexDigitValue(text[2 * j]);
        const int low = HexDigitValue(text[2 * j + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[j] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

QByteArray str2byte(const QString& text, int count) {
    if (count <= 0) {
        return {};
    }
    QByteArray bytes(count, '\0');
    const QStringView view(text);
    for (int k = 0; k < count; ++k) {
        const qsizetype start = 2 * static_cast<qsizetype>(k);
        // With text "FFFF" and count 3, the loop stops at k = 2, and the third byte keeps the zero
        // it was constructed with.
        if (start >= view.size()) {
            break;  // the rest stays zero
        }
        bytes[k] = static_cast<char>(PairValue(view.mid(start, 2)));
    }
    return bytes;
}

int ValidateHexByte(const QString& text) {
    // Length 3 admits a leading zero such as "0FF"; the range check at the end refuses "100".
    if (text.isEmpty() || text.size() > 3) {
        return kNotAHexByte;
    }
    int value = 0;
    for (QChar ch : text) {
        const int digit = HexDigitValue(ch);
        if (digit < 0) {
            return kNotAHexByte;
        }
        value = value * 16 + digit;
    }
    return value > 0xFF ? kNotAHexByte : value;
}

QString NotAHexByteMessage(const QString& entry) {
    return entry + QStringLiteral(" is not a valid hex byte");
}

}  // namespace zv

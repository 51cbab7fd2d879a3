/*
 * Converts between file names as bytes and QString without losing a byte: valid UTF-8 sequences
 * decode to their code points, and every other byte of 0x80 or above becomes the lone surrogate
 * 0xDC00 | byte. NameFromSystem decodes with ValidSequence as its judge. SystemName reverses it,
 * writing UTF-8 through AppendUtf8 and turning each kept surrogate back into its byte. ShownName
 * swaps kept bytes for U+FFFD for display only, so a name meant for SystemName must be the one
 * NameFromSystem gave.
 */
#include "io/SystemNames.h"

#include <QDir>

namespace zv::io {

namespace {

// Or'd with a byte from 0x80 to 0xFF it gives U+DC80 to U+DCFF: byte 0xE9 becomes U+DCE9.
constexpr char16_t kKeptByte = 0xDC00;

bool IsKeptByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// One to four bytes by range; example: U+00E9 gives 0xC3 0xA9.
void AppendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at bytes[i] and its code point; 0 when it is not one
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
int ValidSequence(QByteArrayView bytes, qsizetype i, char32_t* cp) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // The lead byte's high bits give the length; a continuation byte or 0xF8 and above falls to
    // the else and is rejected.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Least rejects overlong forms: C0 AF builds 0x2F, below 0x80, so each of its bytes is kept
    // instead.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *cp = value;
    return length;
}

}  // namespace

QString NameFromSystem(QByteArrayView bytes) {
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            name += QChar(byte);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int length = ValidSequence(bytes, i, &cp);
        if (length == 0) {
            // A byte that starts no valid sequence is kept alone and decoding resumes at the next
            // byte, so in E2 82 each byte is kept separately.
            name += QChar(static_cast<char16_t>(kKeptByte | byte));
            ++i;
            continue;
        }
        // Code points past U+FFFF take a surrogate pair: F0 9F 94 91 builds U+1F511, written as
        // two units.
        if (cp >= 0x10000) {
            name += QChar(QChar::highSurrogate(cp));
            name += QChar(QChar::lowSurrogate(cp));
        } else {
            name += QChar(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return name;
}

QByteArray SystemName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // A proper pair is checked first, since its units also lie in the surrogate range the
        // later branches test.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (IsKeptByte(unit)) {
            // unit & 0xFF gives back the byte: U+DCE9 becomes 0xE9.
            bytes += static_cast<char>(unit & 0xFF);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, 0xFFFD);  // no decoded name holds one
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QStringList ArgumentsFromSystem(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << NameFromSystem(QByteArrayView(argv[i]));
    }
    return arguments;
}

QString ShownName(const QString& name) {
    QString shown = QDir::toNativeSeparators(name);
    for (QChar& c : shown) {
        // Each kept byte becomes U+FFFD, so the result no longer maps back to the file's bytes and
        // is for messages only.
        if (IsKeptByte(c.unicode())) {
            c = QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

}  // namespace zv::io

#pragma once

// Shared by the fuzz targets. A target checks what must hold for every input with ZV_FUZZ_CHECK;
// a failed check throws FuzzCheckFailure. Under libFuzzer the exception escapes, the process
// aborts and the input is saved as a crash; the replay test catches it and names the input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zv::fuzz {

class FuzzCheckFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] inline void Fail(const QString& what) {
    throw FuzzCheckFailure(what.toStdString());
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The texts a user can hand the tool from the same bytes: typed or pasted (UTF-8, invalid
// sequences become replacement characters), read from a file (Latin-1), and any sequence of
// UTF-16 code units a QString can hold, lone surrogates included.
inline std::vector<QString> Texts(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = Bytes(data, size);
    QString units(static_cast<qsizetype>(size / 2), QChar());
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units[static_cast<qsizetype>(i / 2)] =
            QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return {QString::fromUtf8(bytes), QString::fromLatin1(bytes), units};
}

// A text with every character outside printable ASCII shown as \uXXXX, for check messages.
inline QString Shown(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\') {
            shown += c;
        } else {
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return u'"' + shown + u'"';
}

inline bool IsAsciiHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

inline bool IsUpperHexText(const QString& text) {
    for (const QChar c : text) {
        if (!IsAsciiHexDigit(c) || c.isLower()) {
            return false;
        }
    }
    return true;
}

}  // namespace zv::fuzz

#define ZV_FUZZ_CHECK(condition, detail)                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            ::zv::fuzz::Fail(QStringLiteral("%1:%2: %3 failed: %4")                 \
                                 .arg(QLatin1String(__FILE__))                      \
                                 .arg(__LINE__)                                     \
                                 .arg(QLatin1String(#condition), QString(detail))); \
        }                                                                           \
    } while (false)

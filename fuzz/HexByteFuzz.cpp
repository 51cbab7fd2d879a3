// ValidateHexByte on anything a cell editor can hold: the result is 999 or a byte, and a byte
// only for one to three hexadecimal digits of that value.
#include "fuzz/FuzzSupport.h"
#include "hex/Hex.h"

namespace {

using zv::fuzz::Shown;

// The value of one to three ASCII hex digits, or -1 for any other text.
int DigitsValue(const QString& text) {
    if (text.isEmpty() || text.size() > 3) {
        return -1;
    }
    int value = 0;
    for (const QChar c : text) {
        if (!zv::fuzz::IsAsciiHexDigit(c)) {
            return -1;
        }
        value = value * 16 + QString(c).toInt(nullptr, 16);
    }
    return value;
}

void CheckEntry(const QString& text) {
    const int result = zv::ValidateHexByte(text);
    ZV_FUZZ_CHECK(result == zv::kNotAHexByte || (result >= 0 && result <= 0xFF),
                  QStringLiteral("%1 gave %2").arg(Shown(text)).arg(result));
    const int digits = DigitsValue(text);
    if (digits >= 0 && digits <= 0xFF) {
        ZV_FUZZ_CHECK(
            result == digits,
            QStringLiteral("%1 gave %2, not %3").arg(Shown(text)).arg(result).arg(digits));
    } else {
        ZV_FUZZ_CHECK(result == zv::kNotAHexByte,
                      QStringLiteral("%1 accepted as %2").arg(Shown(text)).arg(result));
    }

    const QString message = zv::NotAHexByteMessage(text);
    ZV_FUZZ_CHECK(message.startsWith(text) && message.endsWith(u" is not a valid hex byte") &&
                      message.size() == text.size() + 24,
                  Shown(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const QString& text : zv::fuzz::Texts(data, size)) {
        CheckEntry(text);
        // An editor box holds a few characters; the entry as typed so far counts too.
        for (qsizetype n = 0; n < std::min<qsizetype>(text.size(), 4); ++n) {
            CheckEntry(text.left(n));
        }
    }
    return 0;
}

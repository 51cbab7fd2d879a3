// str2byte and the digests built on it, on any key or message text: always exactly count bytes,
// byte k decided by the k-th digit pair alone, and digests always of full length.
#include "digest/HexDigest.h"
#include "fuzz/FuzzSupport.h"
#include "hex/Hex.h"

namespace {

using zv::fuzz::Shown;

constexpr int kMessageBytes = 20;
constexpr int kBlockBytes = 36;

void CheckBytes(const QString& text, int count) {
    const QByteArray bytes = zv::str2byte(text, count);
    ZV_FUZZ_CHECK(
        bytes.size() == std::max(count, 0),
        QStringLiteral("%1, count %2: %3 bytes").arg(Shown(text)).arg(count).arg(bytes.size()));
}

void CheckText(const QString& text, int extraCount) {
    for (const int count : {kMessageBytes, kBlockBytes, 0, -1, 1, extraCount}) {
        CheckBytes(text, count);
    }

    const QByteArray block = zv::str2byte(text, kBlockBytes);
    ZV_FUZZ_CHECK(zv::str2byte(text, kMessageBytes) == block.first(kMessageBytes), Shown(text));
    for (int k = 0; k < kBlockBytes; ++k) {
        const QString pair = text.mid(2 * k, 2);
        const auto byte = static_cast<std::uint8_t>(block[k]);
        const auto where = [&] {
            return QStringLiteral("%1, byte %2 (%3)").arg(Shown(text)).arg(k).arg(byte);
        };
        // Nothing outside the pair takes part, and past the text's end there is nothing.
        ZV_FUZZ_CHECK(zv::str2byte(pair, 1) == block.sliced(k, 1), where());
        if (pair.isEmpty()) {
            ZV_FUZZ_CHECK(byte == 0, where());
        }
        if (pair.size() == 2 && zv::fuzz::IsAsciiHexDigit(pair[0]) &&
            zv::fuzz::IsAsciiHexDigit(pair[1])) {
            ZV_FUZZ_CHECK(byte == pair.toInt(nullptr, 16), where());
        }
    }

    // Keys and messages of any form give digests of full length; the key text is cut to the 32
    // characters the AUTH page demands, so the message part varies too.
    const QString digest = zv::KeyedDigest(text.left(32), text.mid(32));
    ZV_FUZZ_CHECK(digest.size() == 40 && zv::fuzz::IsUpperHexText(digest), Shown(digest));
    const QString half = zv::KeyHalfFromMessage(text);
    ZV_FUZZ_CHECK(half.size() == 16 && zv::fuzz::IsUpperHexText(half), Shown(half));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A count the input chooses, so sizes other than 20 and 36 are exercised too.
    const int extraCount = size == 0 ? 2 : data[0];
    for (const QString& text : zv::fuzz::Texts(data, size)) {
        CheckText(text, extraCount);
    }
    return 0;
}

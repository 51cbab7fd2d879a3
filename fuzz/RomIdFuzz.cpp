// The ROM ID typed for "Select Device": compacting leaves no spaces and nothing else changes,
// and parsing any text gives eight bytes, exact where a pair is two hex digits.
#include "fuzz/FuzzSupport.h"
#include "hex/RomId.h"

#include <QStringList>

namespace {

using zv::fuzz::Shown;

QString IdShown(const zv::RomId& id) {
    QStringList values;
    for (const int v : id) {
        values << QString::number(v);
    }
    return values.join(u',');
}

void CheckParsed(const QString& compacted, const zv::RomId& id) {
    const auto where = [&] {
        return QStringLiteral("%1 -> %2").arg(Shown(compacted), IdShown(id));
    };
    for (int position = 0; position < 8; ++position) {
        const int value = id[static_cast<std::size_t>(position)];
        ZV_FUZZ_CHECK(value >= 0 && value <= 0xFF, where());
        const QString pair = compacted.mid(2 * position, 2);
        if (pair.isEmpty()) {
            ZV_FUZZ_CHECK(value == 0, where());
        } else if (!zv::fuzz::IsAsciiHexDigit(pair[0])) {
            ZV_FUZZ_CHECK(value == 0, where());
        } else if (pair.size() == 2 && zv::fuzz::IsAsciiHexDigit(pair[1])) {
            ZV_FUZZ_CHECK(value == pair.toInt(nullptr, 16), where());
        } else {
            ZV_FUZZ_CHECK(value == pair.left(1).toInt(nullptr, 16), where());
        }
    }
}

void CheckText(const QString& text) {
    const QString compacted = zv::CompactRomIdText(text);
    ZV_FUZZ_CHECK(!compacted.contains(u' '),
                  Shown(text) + QStringLiteral(" -> ") + Shown(compacted));
    ZV_FUZZ_CHECK(compacted.size() == text.size() - text.count(u' '),
                  Shown(text) + QStringLiteral(" -> ") + Shown(compacted));
    ZV_FUZZ_CHECK(zv::CompactRomIdText(compacted) == compacted, Shown(compacted));

    const zv::RomId id = zv::ParseRomIdText(compacted);
    CheckParsed(compacted, id);
    // Parsing never needs the compacting to stay in range.
    CheckParsed(text, zv::ParseRomIdText(text));

    // An ID shown by the tool, typed back, selects the same device.
    const QString shown = zv::RomIdText(id);
    ZV_FUZZ_CHECK(zv::ParseRomIdText(zv::CompactRomIdText(shown)) == id, Shown(shown));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const QString& text : zv::fuzz::Texts(data, size)) {
        CheckText(text);
    }
    return 0;
}

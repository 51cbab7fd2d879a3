/*
 * Converts ROM IDs between bus order, screen order and typed text. RomIdFromBus reverses the bus
 * bytes, the text functions print them, and CompactRomIdText followed by ParseRomIdText read a
 * typed ID back.
 */
#include "hex/RomId.h"

#include "hex/Hex.h"

namespace zv {

RomId RomIdFromBus(std::span<const int> busOrder) {
    RomId id{};
    for (std::size_t i = 0; i < id.size() && i < busOrder.size(); ++i) {
        // Bus byte i goes to slot 7 - i, so {0x09, 0x56} fills slots 7 and 6.
        id[id.size() - 1 - i] = busOrder[i];
    }
    return id;
}

QString RomIdText(const RomId& id) {
    QString text;
    for (int byte : id) {
        text += HexByte(byte) + QLatin1Char(' ');
    }
    return text;
}

QString RomIdDigits(const RomId& id) {
    QString text;
    for (int byte : id) {
        text += HexByte(byte);
    }
    return text;
}

QString CompactRomIdText(const QString& text) {
    QString compacted = text;
    compacted.remove(QLatin1Char(' '));
    return compacted;
}

RomId ParseRomIdText(const QString& compacted) {
    RomId id{};
    for (int i = 0; i < 8; ++i) {
        id[static_cast<std::size_t>(i)] = LeadingHexValue(QStringView(compacted).mid(2 * i, 2));
    }
    return id;
}

}  // namespace zv

/*
 * Connects the ROM ID commands to operations: bus search, reading the single device's ID, and
 * selecting a typed ID.
 */
#include "ops/RomOps.h"

#include "hex/RomId.h"

namespace zv {

std::vector<RomId> SearchDevices(OpTarget& target) {
    return SearchBus(target.link);
}

std::optional<RomId> ReadDeviceId(OpTarget& target) {
    const std::optional<QString> text = target.link.ReadRomId();
    if (!text) {
        return std::nullopt;
    }
    // The link's text is compacted before parsing, so spaced and unspaced forms parse the same
    // way.
    return ParseRomIdText(CompactRomIdText(*text));
}

QString SelectDevice(OpTarget& target, const QString& typed) {
    const QString compacted = CompactRomIdText(typed);
    // The parsed ID is stored on the link before the reset and match ROM run.
    target.link.SetSelectedRomId(ParseRomIdText(compacted));
    target.link.ResetMatchRom();
    return compacted;
}

}  // namespace zv

#pragma once

#include "link/RomCommands.h"
#include "ops/Observer.h"

#include <QString>

#include <optional>
#include <vector>

namespace zv {

// Search ID: every ROM ID on the bus, in screen order, in the order the search found them.
std::vector<RomId> SearchDevices(OpTarget& target);

// Read ID: the single device's ROM ID in screen order, or nothing after "CRC did not match for
// ROM ID.".
std::optional<RomId> ReadDeviceId(OpTarget& target);

// Select Device: the typed ID compacted (spaces removed) and selected; a reset and match ROM
// follow. Returns the compacted text.
QString SelectDevice(OpTarget& target, const QString& typed);

}  // namespace zv

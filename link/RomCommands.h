#pragma once

#include "hex/RomId.h"
#include "link/Link.h"

#include <QString>

#include <vector>

namespace zv {

// "Search ID": runs passes from a fresh state until the done flag is set, a pass finds no device,
// or maxPasses is reached. Returns the IDs found in order, each in screen order.
std::vector<RomId> SearchBus(Link& link, int maxPasses = 100000);

// "Device (n)" + separator + the ID's bytes each followed by a space. The separator narrows as
// n grows: " =    " up to 9, " =  " up to 99, " = " beyond.
QString SearchEntry(int n, const RomId& id);

}  // namespace zv

#include "link/RomCommands.h"

#include "link/Bus.h"
#include "link/BusRun.h"

namespace zv {

namespace {

RomId IdFromBuffer(const SearchState& state) {
    return RomIdFromBus(std::span(state.buffer).subspan(SearchState::kFirstIdSlot, 8));
}

}  // namespace

std::vector<RomId> SearchBus(Link& link, int maxPasses) {
    std::vector<RomId> found;
    SearchState state;
    for (int pass = 0; pass < maxPasses; ++pass) {
        if (!link.SearchRom(state)) {
            break;  // no device answered: nothing more to find
        }
        found.push_back(IdFromBuffer(state));
        if (state.doneFlag != 0) {
            break;
        }
    }
    return found;
}

QString SearchEntry(int n, const RomId& id) {
    // The separator narrows as the number widens, so the IDs line up.
    const char* separator = n <= 9 ? " =    " : n <= 99 ? " =  " : " = ";
    return QStringLiteral("Device (%1)").arg(n) + QLatin1String(separator) + RomIdText(id);
}

}  // namespace zv

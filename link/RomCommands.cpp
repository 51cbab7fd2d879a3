#include "link/RomCommands.h"

#include "digest/HexDigest.h"
#include "link/Bus.h"
#include "link/BusRun.h"
#include "link/HexByte.h"
#include "link/Messages.h"

namespace zv {

namespace {

RomId IdFromBuffer(const SearchState& state) {
    RomId id{};
    for (int i = 0; i < 8; ++i) {
        id[static_cast<std::size_t>(i)] =
            state.buffer[static_cast<std::size_t>(SearchState::kLastIdSlot - i)];
    }
    return id;
}

// The value of one pair of "Select Device" digits: hex digits up to the first other character.
int PairValue(QStringView pair) {
    int value = 0;
    for (QChar ch : pair) {
        const int digit = HexDigitValue(ch);
        if (digit < 0) {
            break;
        }
        value = value * 16 + digit;
    }
    return value;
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

QString CompactRomIdText(const QString& text) {
    QString compacted = text;
    compacted.remove(QLatin1Char(' '));
    return compacted;
}

RomId ParseRomIdText(const QString& compacted) {
    RomId id{};
    for (int i = 0; i < 8; ++i) {
        id[static_cast<std::size_t>(i)] = PairValue(QStringView(compacted).mid(2 * i, 2));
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

}  // namespace zv

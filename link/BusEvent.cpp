/*
 * Converts bus operations to and from the names the trace file uses, and formats a BusEvent as one
 * trace line of time, name and optional argument.
 */
#include "link/BusEvent.h"

#include "hex/Hex.h"

#include <array>

namespace zv {

const char* BusOpName(BusOp op) {
    switch (op) {
        case BusOp::Reset:
            return "RESET";
        case BusOp::Write:
            return "W";
        case BusOp::Read:
            return "R";
        case BusOp::WriteBit:
            return "WBIT";
        case BusOp::ReadBit:
            return "RBIT";
        case BusOp::Switch:
            return "SWITCH";
        case BusOp::Wait:
            return "WAIT";
        case BusOp::Error:
            // Error falls through to the "ERROR" return below, as does any value outside the
            // enumerators.
            break;
    }
    return "ERROR";
}

std::optional<BusOp> BusOpFromName(std::string_view name) {
    // Built once: the trace reader asks for every line it reads.
    constexpr int kNamed = static_cast<int>(BusOp::Error);
    static const std::array<std::string_view, kNamed> names = [] {
        std::array<std::string_view, kNamed> all;
        for (int i = 0; i < kNamed; ++i) {
            all[i] = BusOpName(static_cast<BusOp>(i));
        }
        return all;
    }();
    for (int i = 0; i < kNamed; ++i) {
        if (name == names[i]) {
            return static_cast<BusOp>(i);
        }
    }
    return std::nullopt;
}

QString BusEventArgument(const BusEvent& event) {
    switch (event.op) {
        case BusOp::Reset:
            return {};
        case BusOp::Write:
        case BusOp::Read:
            return HexByte(event.value & 0xFF);
        case BusOp::WriteBit:
        case BusOp::ReadBit:
        case BusOp::Switch:
            return QString::number(event.value);
        case BusOp::Wait:
            // Three decimals: a 0.5-second wait shows as "0.500".
            return QString::number(event.seconds, 'f', 3);
        case BusOp::Error:
            break;
    }
    // An error's argument is its failure text.
    return event.text;
}

QString BusEventLine(const BusEvent& event) {
    QString line = QString::number(event.ms, 'f', 3);
    line += QLatin1Char(' ');
    line += QLatin1String(BusOpName(event.op));
    const QString arg = BusEventArgument(event);
    // With no argument the line ends at the name, without a trailing space: a write of 0x3C at
    // 12.5 ms gives "12.500 W 3C", a reset "12.500 RESET".
    if (!arg.isEmpty()) {
        line += QLatin1Char(' ');
        line += arg;
    }
    return line;
}

}  // namespace zv

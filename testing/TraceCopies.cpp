/*
 * Parses the trace once into each line's time and the rest of the line, then builds any copy on
 * demand by shifting every time by n periods and printing it with three decimals.
 */
#include "testing/TraceCopies.h"

namespace zv::testing {

TraceCopies::TraceCopies(const QByteArray& trace, double pauseMs) {
    for (const QByteArray& line : trace.split('\n')) {
        if (const qsizetype space = line.indexOf(' '); space > 0) {
            // Lines with no space, or with the space first, are dropped.
            lines_.append({line.left(space).toDouble(), line.mid(space)});
        }
    }
    // For example, a last line at 250 ms with a 1000 ms pause gives a 1250 ms period, so copy 1's
    // times are 1250 ms later.
    periodMs_ = (lines_.isEmpty() ? 0.0 : lines_.last().first) + pauseMs;
    copySize_ = Copy(0).size();
}

QByteArray TraceCopies::Copy(qint64 n) const {
    QByteArray text;
    for (const auto& [ms, rest] : lines_) {
        text += QByteArray::number(ms + static_cast<double>(n) * periodMs_, 'f', 3);
        text += rest;
        text += '\n';
    }
    return text;
}

}  // namespace zv::testing

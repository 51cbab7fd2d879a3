#pragma once

#include "link/BusEvent.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QIODevice;

namespace zv::monitor {

// One line of a trace file ("70.512 W CC"), or nothing when it is not one. Accepts exactly what
// the trace writes: a time, an operation name and its argument in the trace's own forms.
std::optional<BusEvent> ParseTraceLine(QStringView line);

struct TraceContents {
    std::vector<BusEvent> events;
    // "line 12: not a trace line", for the lines that were left out; empty lines are not counted.
    QStringList problems;
};

// Reads a whole trace. Lines that are not trace lines are left out and listed in problems.
TraceContents ReadTrace(QIODevice& in);

}  // namespace zv::monitor

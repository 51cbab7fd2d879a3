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

// A trace file larger than this is refused: its events would not fit in memory comfortably
// (hours of traffic stay well below it).
inline constexpr qint64 kMaxTraceFileBytes = qint64{128} * 1024 * 1024;

// Reads the trace file at path. Only a regular file of at most kMaxTraceFileBytes is read: a
// device such as /dev/zero would never end and a pipe could block. False with *error (naming
// the file and why) when it is refused or cannot be read.
bool ReadTraceFile(const QString& path, TraceContents* contents, QString* error);

}  // namespace zv::monitor

#pragma once

#include "monitor/Transaction.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace zv::monitor {

// One row as a line of text: time, duration, then the parts the frame has, "|" between them,
// and the result ("FAILED: ..." for a failure).
QString RowLine(const Transaction& row);
// The row's events one per line as the trace has them, each with what it meant, indented.
QStringList StepLines(std::span<const BusEvent> events, const std::vector<StepNote>& notes);

// Comma-separated values: the column titles, and one record per row (quoted where needed).
QString CsvHeader();
QString CsvRecord(const Transaction& row);

// A frame of a trace file: its row, and with withSteps its events as StepLines gives them.
struct DecodedFrame {
    Transaction row;
    QStringList steps;
};

// A trace file decoded frame by frame (ReadTraceFile's checks apply). False, with *error set,
// when the file is refused or cannot be read; lines that are not trace lines are left out and
// named in *problems.
bool DecodeTraceFrames(const QString& path, bool withSteps, std::vector<DecodedFrame>* frames,
                       QStringList* problems, QString* error);

// A trace file decoded as `zv3840 decode TRACE` prints it: one line per frame, and with
// withSteps each frame's events under it.
bool DecodeTraceFile(const QString& path, bool withSteps, QStringList* lines, QStringList* problems,
                     QString* error);

}  // namespace zv::monitor

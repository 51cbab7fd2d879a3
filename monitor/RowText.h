#pragma once

#include "monitor/FrameDecoder.h"
#include "monitor/Transaction.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace zv::monitor {

// Every text the bus monitor shows of a decoded frame is made here, from the frame's data: the
// window's cells, the text and CSV files, and `zv3840 decode`.

// The frame's row as texts.
Transaction RowTexts(const Frame& frame);

// One row as a line of text: time, duration, then the parts the frame has, "|" between them,
// and the result ("FAILED: ..." for a failure).
QString RowLine(const Transaction& row);
QString RowLine(const Frame& frame);
// Appends RowLine(frame) and a line end to out.
void AppendRowLine(QString& out, const Frame& frame);

// The function command's name as the command set gives it: "ReadMemoryPage",
// "WriteMemoryBlock" (its area apart), "ProgramKeyHalf"; empty when there is none.
QString CommandName(const CommandLayer& command);

// What an event of a frame meant, and a failure, as the monitor says them.
QString NoteText(const StepNote& note, const Frame& frame);
QString FailureText(const Failure& failure);
// A named step: "address low", "data for 0x05", "bit 12: direction".
QString StepText(const Step& step);
// Named bits of a CONTROL value, bit 7 first ("POR DONE"); "none" for 0.
QString ControlBitsText(int value);

// The frame's events one per line as the trace has them, each with what it meant, indented.
QStringList StepLines(std::span<const BusEvent> events, const std::vector<StepNote>& notes,
                      const Frame& frame);
// Appends them, each with a line end.
void AppendStepLines(QString& out, std::span<const BusEvent> events,
                     const std::vector<StepNote>& notes, const Frame& frame);

// Comma-separated values: the column titles, and one record per row (quoted where needed).
QString CsvHeader();
QString CsvRecord(const Transaction& row);

}  // namespace zv::monitor

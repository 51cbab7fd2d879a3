#pragma once

#include "link/BusEvent.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace zv::monitor {

// What one frame on the bus (a reset and everything up to the next reset) meant: one row of the
// bus monitor. Texts are ready to show; empty where the frame had nothing of that kind.
struct Transaction {
    double startMs = 0.0;
    double durationMs = 0.0;
    QString reset;            // "Reset", "Reset, presence", "Reset, no presence"
    QString rom;              // "Skip ROM (0xCC)", "Match ROM (0x55) DE AB CD EF 12 34 56 09", ...
    QString command;          // "ReadMemoryPage (0xC3)", "WriteControl (0x77)", ...
    QString address;          // "0x00", "0x00-0x7F"
    QString data;             // the data bytes, read or written, two hex digits each
    QString crc;              // each CRC: "frame ok; data mismatch (expected C9)"
    QString pulses;           // programming pulses with their on-time: "70.0 ms", "128 x 70.0 ms"
    QString waits;            // the waits asked for between steps: "0.350 s in 5"
    QStringList failures;     // empty when the frame went as the command set says
    bool inProgress = false;  // the frame is still open and has not reached its end yet

    bool failed() const { return !failures.isEmpty(); }
    // "ok", or the failures joined by "; ".
    QString result() const;
};

// What each event of a frame meant, for the expanded row: one note per event, same order.
struct StepNote {
    QString text;
    bool failed = false;
};

// Decodes one frame. The events are those of one frame as Transcript cuts them: any waits, a
// reset, the ROM command, the function command and what follows. A frame that does not start
// with a reset (the stream began inside it) is shown as bytes without meaning. closed: no more
// events will come (the next reset was seen, or the trace ended), so a frame cut short is a
// failure rather than a command still running. notes, when given, gets one note per event.
Transaction DecodeFrame(std::span<const BusEvent> events, bool closed,
                        std::vector<StepNote>* notes = nullptr);

// Named bits of a CONTROL value, bit 7 first ("POR DONE"); "none" for 0.
QString ControlBitsText(int value);

// The columns of a row, in the order the monitor shows them.
enum class Column {
    Time,
    Duration,
    Reset,
    Rom,
    Command,
    Address,
    Data,
    Crc,
    Pulses,
    Waits,
    Result,
    Count
};
QString ColumnTitle(Column column);
QString CellText(const Transaction& row, Column column);

}  // namespace zv::monitor

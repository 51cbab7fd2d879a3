#pragma once

#include <QString>
#include <QStringList>

namespace zv::monitor {

// One row of the bus monitor as text: a decoded frame (FrameDecoder.h) as the window, the saved
// files and `zv3840 decode` show it (RowTexts in RowText.h makes it). Empty where the frame had
// nothing of that kind.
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

#pragma once

#include "link/BusEvent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

class QFile;
class QIODevice;

namespace zv::monitor {

// One line of a trace file ("70.512 W CC"), or nothing when it is not one. Accepts exactly what
// the trace writes: a time, an operation name and its argument in the trace's own forms.
std::optional<BusEvent> ParseTraceLine(std::string_view line);
std::optional<BusEvent> ParseTraceLine(QStringView line);

// Reads a trace's events one by one, a block of the file at a time: memory holds one block,
// whatever the trace's length, so a production log of gigabytes reads like a short one.
class TraceReader {
public:
    explicit TraceReader(QIODevice& in);

    // The next event; false at the end of the trace (or when reading failed: error()). Lines
    // that are not trace lines are left out and counted.
    bool Next(BusEvent* event);

    // "line 12: not a trace line" for the first lines left out, then how many more there were;
    // empty lines are not counted.
    QStringList problems() const;
    // Bytes taken from the device so far (for a progress bar).
    qint64 bytesRead() const { return bytesRead_; }
    // Why reading stopped early; empty when the trace simply ended.
    QString error() const { return error_; }

private:
    bool Fill();
    void LeftOut();

    QIODevice& in_;
    QByteArray block_;
    qsizetype begin_ = 0;  // the unread part of block_
    qsizetype end_ = 0;
    bool atEnd_ = false;
    bool skipping_ = false;  // inside an overlong line, to its end
    qint64 bytesRead_ = 0;
    qint64 lineNumber_ = 0;
    qint64 unread_ = 0;
    QStringList listed_;
    QString error_;
};

struct TraceContents {
    std::vector<BusEvent> events;
    // "line 12: not a trace line", for the lines that were left out; empty lines are not counted.
    QStringList problems;
};

// Reads a whole trace into memory; for short ones (TraceReader for the rest).
TraceContents ReadTrace(QIODevice& in);

// Opens a trace for reading: a regular file, or "-" for standard input (a pipe: `zcat
// bus.trace.gz | zv3840 decode -`). Anything else is refused (a device such as /dev/zero would
// never end). False with *error naming the file and why.
bool OpenTraceFile(const QString& path, QFile* file, QString* error);

}  // namespace zv::monitor

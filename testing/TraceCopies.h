#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace zv::testing {

// A recorded trace made into a long one, as a production log is: copy n is the trace with every
// time moved on by n periods (the trace's length and a pause after it).
class TraceCopies {
public:
    explicit TraceCopies(const QByteArray& trace, double pauseMs = 1000.0);

    // Copy n's lines, each ending in a line end.
    QByteArray Copy(qint64 n) const;
    qint64 copySize() const { return copySize_; }

private:
    QList<std::pair<double, QByteArray>> lines_;  // time, and the rest of the line from its space
    double periodMs_ = 0.0;
    qint64 copySize_ = 0;
};

}  // namespace zv::testing

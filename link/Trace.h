#pragma once

#include <QString>

class QIODevice;

namespace zv {

// The protocol log: one line per adapter operation and per wait,
// "<ms since the adapter was opened, 3 decimals> <OP>[ <ARG>]", e.g. "70.512 W CC".
// OP is RESET, W, R (two upper-case hex digits), WBIT, RBIT (0/1), SWITCH (1/0) or WAIT
// (seconds requested, 3 decimals). The device is not owned and must outlive the trace.
class Trace {
public:
    explicit Trace(QIODevice* out) : out_(out) {}

    // The adapter was opened at this time; later lines count from it.
    void Start(double now) { origin_ = now; }
    void Line(double now, const char* op, const QString& arg = {});

private:
    QIODevice* out_;
    double origin_ = 0.0;
};

}  // namespace zv

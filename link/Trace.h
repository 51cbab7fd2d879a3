#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace zv {

// The protocol log: one line per adapter operation and per wait,
// "<ms since the adapter was opened, 3 decimals> <OP>[ <ARG>]", e.g. "70.512 W CC".
// OP is RESET, W, R (two upper-case hex digits), WBIT, RBIT (0/1), SWITCH (1/0) or WAIT
// (seconds requested, 3 decimals). The device is not owned and must outlive the trace.
// A line that cannot be written whole (disk full) stops the trace: the log then ends cleanly
// before that operation instead of losing lines here and there, and the failure handler hears of
// it once. The handler runs inside a bus operation: it must not block (report later).
class Trace {
public:
    using FailureHandler = std::function<void(const QString& message)>;

    explicit Trace(QIODevice* out) : out_(out) {}

    void SetFailureHandler(FailureHandler handler) { onFailure_ = std::move(handler); }
    bool failed() const { return failed_; }

    // The adapter was opened at this time; later lines count from it.
    void Start(double now) { origin_ = now; }
    void Line(double now, const char* op, const QString& arg = {});

private:
    QIODevice* out_;
    double origin_ = 0.0;
    bool failed_ = false;
    FailureHandler onFailure_;
};

}  // namespace zv

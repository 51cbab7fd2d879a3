#pragma once

#include "link/BusEvent.h"

#include <functional>

class QIODevice;

namespace zv {

// The protocol log: one line per adapter operation and per wait,
// "<ms since the adapter was opened, 3 decimals> <OP>[ <ARG>]", e.g. "70.512 W CC".
// OP is RESET, W, R (two upper-case hex digits), WBIT, RBIT (0/1), SWITCH (1/0) or WAIT
// (seconds requested, 3 decimals). An adapter failure is not part of the format and gets no
// line. The device is not owned and must outlive the trace.
// A line that cannot be written whole (disk full) stops the trace: the log then ends cleanly
// before that operation instead of losing lines here and there, and the failure handler hears of
// it once. The handler runs inside a bus operation: it must not block (report later).
class Trace final : public BusListener {
public:
    using FailureHandler = std::function<void(const QString& message)>;

    explicit Trace(QIODevice* out) : out_(out) {}

    void SetFailureHandler(FailureHandler handler) { onFailure_ = std::move(handler); }
    bool failed() const { return failed_; }

    void OnBusEvent(const BusEvent& event) override;

private:
    QIODevice* out_;
    bool failed_ = false;
    FailureHandler onFailure_;
};

}  // namespace zv

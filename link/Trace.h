#pragma once

#include "link/BusEvent.h"

class QIODevice;

namespace zv {

// The protocol log: one line per adapter operation and per wait,
// "<ms since the adapter was opened, 3 decimals> <OP>[ <ARG>]", e.g. "70.512 W CC".
// OP is RESET, W, R (two upper-case hex digits), WBIT, RBIT (0/1), SWITCH (1/0) or WAIT
// (seconds requested, 3 decimals). An adapter failure is not part of the format and gets no
// line. The device is not owned and must outlive the trace.
class Trace final : public BusListener {
public:
    explicit Trace(QIODevice* out) : out_(out) {}

    void OnBusEvent(const BusEvent& event) override;

private:
    QIODevice* out_;
};

}  // namespace zv

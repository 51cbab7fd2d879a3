#pragma once

#include "link/ForwardingAdapter.h"

namespace zv::testing {

// Hands everything on to another adapter and, right after that adapter switched the first
// programming pulse on, raises `signal` `times` times: a user's Ctrl-C (or a kill) landing while
// the voltage is on. Every operation is written to standard error as it happens ("RESET",
// "W CC", "R B7", "SWITCH 1"), so that a death test sees the bus's last steps even when the
// signal ended the process. A block goes step by step. The inner adapter is not owned.
class SignalInPulse final : public ForwardingAdapter {
public:
    SignalInPulse(Adapter& inner, int signal, int times)
        : ForwardingAdapter(inner), signal_(signal), times_(times) {}

    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;
    void Block(std::span<BusStep> steps) override { Adapter::Block(steps); }

private:
    int signal_;
    int times_;
    bool raised_ = false;
};

}  // namespace zv::testing

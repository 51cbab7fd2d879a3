#pragma once

#include "link/ForwardingAdapter.h"

#include <QString>

#include <functional>
#include <vector>

namespace zv::testing {

// One adapter call as the caller saw it.
struct AdapterOp {
    enum Kind : char {
        Reset = 'X',
        WriteByte = 'W',
        ReadByte = 'R',
        WriteBit = 'w',
        ReadBit = 'r',
        Switch = 'S',
        Other = '?',  // another mode or sub-operation
    };
    Kind kind = Other;
    int value = 0;
    bool operator==(const AdapterOp&) const = default;
};

// "RESET", "W CC", "R 9C", "WBIT 1", "RBIT 0", "SWITCH 1": the trace's names.
QString OpText(const AdapterOp& op);

// Passes every call on to the inner adapter and records it; a block goes step by step (the
// default Block), so each of its steps is a call here. With a budget, every call after the
// budget-th raises AdapterError instead of reaching the inner adapter, so a command that would
// loop on the bus ends the way it ends on a dead adapter, and exhausted() tells the test.
// onOp runs after each recorded call. The inner adapter is not owned.
class LoggingAdapter final : public ForwardingAdapter {
public:
    explicit LoggingAdapter(Adapter& inner, long budget = -1)
        : ForwardingAdapter(inner), budget_(budget) {}

    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;
    void Block(std::span<BusStep> steps) override { Adapter::Block(steps); }

    const std::vector<AdapterOp>& ops() const { return ops_; }
    long calls() const { return calls_; }
    bool exhausted() const { return exhausted_; }

    std::function<void(const AdapterOp&)> onOp;

private:
    void Spend();
    void Record(AdapterOp op);

    long budget_;
    long calls_ = 0;
    bool exhausted_ = false;
    std::vector<AdapterOp> ops_;
};

}  // namespace zv::testing

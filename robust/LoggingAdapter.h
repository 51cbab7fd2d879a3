#pragma once

#include "link/Adapter.h"

#include <QString>

#include <functional>
#include <vector>

namespace zv::robust {

// One adapter call as the caller saw it.
struct BusOp {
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
    bool operator==(const BusOp&) const = default;
};

// "RESET", "W CC", "R 9C", "WBIT 1", "RBIT 0", "SWITCH 1": the trace's names.
QString OpText(const BusOp& op);

// Passes every call on to the inner adapter and records it; a block goes step by step (the
// default Block), so each of its steps is a call here. With a budget, every call after the
// budget-th raises AdapterError instead of reaching the inner adapter, so a command that would
// loop on the bus ends the way it ends on a dead adapter, and exhausted() tells the test.
// onOp runs after each recorded call. The inner adapter is not owned.
class LoggingAdapter final : public Adapter {
public:
    explicit LoggingAdapter(Adapter& inner, long budget = -1) : inner_(inner), budget_(budget) {}

    QStringList ListFree() override { return inner_.ListFree(); }
    int Open(const QString& name) override { return inner_.Open(name); }
    QString OpenError() const override { return inner_.OpenError(); }
    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;

    const std::vector<BusOp>& ops() const { return ops_; }
    long calls() const { return calls_; }
    bool exhausted() const { return exhausted_; }
    void SetBudget(long budget) { budget_ = budget; }

    std::function<void(const BusOp&)> onOp;

private:
    void Spend();
    void Record(BusOp op);

    Adapter& inner_;
    long budget_;
    long calls_ = 0;
    bool exhausted_ = false;
    std::vector<BusOp> ops_;
};

}  // namespace zv::robust

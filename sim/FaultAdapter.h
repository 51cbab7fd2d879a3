#pragma once

#include "link/ForwardingAdapter.h"
#include "sim/Simulation.h"

#include <random>

namespace zv::sim {

// Wraps any adapter and injects the faults of FaultOptions, reproducibly from the seed.
// Operations are the Read, Write and Switch calls, counted from 1; ListFree and Open pass
// through uncounted.
// - silentBus: no device is there. Reads give the idle wire (a byte 0xFF, a bit 128, a reset
//   0); writes and switches reach nothing.
// - bitErrorRate: each bit of a byte or bit read or written is flipped with this probability.
// - leaveAfterOps = N: from operation N + 1 on the bus is silent as above.
// - failAfterOps = N: operation N + 1 and every later one raise AdapterError.
// - Block: the default, one Read or Write per step, so every step is counted and faulted as one
//   operation (over the serial master that costs a round trip per step).
// The inner adapter is not owned and must outlive the wrapper.
class FaultAdapter final : public ForwardingAdapter {
public:
    FaultAdapter(Adapter& inner, const FaultOptions& faults);

    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;
    void Block(std::span<BusStep> steps) override { Adapter::Block(steps); }

    long operations() const { return operations_; }

private:
    // Counts the operation; throws when the adapter has failed; true when the bus is silent.
    bool Begin();
    int Flip(int value, int bits);

    FaultOptions faults_;
    std::mt19937_64 random_;
    long operations_ = 0;
};

}  // namespace zv::sim

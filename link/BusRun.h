#pragma once

#include "link/Adapter.h"

#include <initializer_list>
#include <span>
#include <vector>

namespace zv {

// A run of bus steps with no wait between them. Bus::Run hands it to the adapter as one block,
// so the serial master plays it in one round trip instead of one per step.
class BusRun {
public:
    BusRun& Reset();
    BusRun& Write(std::initializer_list<int> bytes);
    BusRun& Read(int count = 1);
    // A byte read that must give `expected`: when it does not, the run ends after it (a frame
    // whose CRC fails ends the command there).
    BusRun& ReadExpecting(int expected);
    BusRun& WriteBit(int bit);
    BusRun& ReadBit();
    // Empties the run for reuse.
    void Clear();

    bool empty() const { return steps_.empty(); }
    // After Bus::Run: what the steps carried out read, in order (bytes; bits as 0 or 1).
    const std::vector<int>& reads() const { return reads_; }
    // After Bus::Run: every step was carried out.
    bool complete() const { return !steps_.empty() && steps_.back().done; }

private:
    friend class Bus;

    std::vector<BusStep> steps_;
    std::vector<int> reads_;
};

}  // namespace zv

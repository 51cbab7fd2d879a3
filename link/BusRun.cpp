/*
 * Builds the list of steps that Bus::Run plays, each call appending steps and returning the run so
 * that calls can be chained.
 */
#include "link/BusRun.h"

namespace zv {

BusRun& BusRun::Reset() {
    steps_.push_back({.kind = BusStep::Reset});
    return *this;
}

BusRun& BusRun::Write(std::initializer_list<int> bytes) {
    for (int b : bytes) {
        // Each byte is masked to 8 bits when stored: 0x1FF is stored as 0xFF.
        steps_.push_back({.kind = BusStep::WriteByte, .value = b & 0xFF});
    }
    return *this;
}

BusRun& BusRun::Read(int count) {
    // A count of zero or less adds no step.
    for (int i = 0; i < count; ++i) {
        steps_.push_back({.kind = BusStep::ReadByte});
    }
    return *this;
}

BusRun& BusRun::ReadExpecting(int expected) {
    // The expected byte goes into stopUnless, masked to 8 bits; the read's value is left to be
    // filled when the run is played.
    steps_.push_back({.kind = BusStep::ReadByte, .stopUnless = expected & 0xFF});
    return *this;
}

BusRun& BusRun::WriteBit(int bit) {
    steps_.push_back({.kind = BusStep::WriteBit, .value = bit != 0 ? 1 : 0});
    return *this;
}

BusRun& BusRun::ReadBit() {
    steps_.push_back({.kind = BusStep::ReadBit});
    return *this;
}

void BusRun::Clear() {
    steps_.clear();
    // reads_ is cleared too, so a reused run shows no results from its last play.
    reads_.clear();
}

}  // namespace zv

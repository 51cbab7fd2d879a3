/*
 * Gives Adapter its defaults: NullAdapter answers reads as an idle bus would, and Block carries
 * steps out with one Read or Write call each, stopping after the first byte read that misses its
 * stopUnless.
 */
#include "link/Adapter.h"

namespace zv {

// Only single-wire reads are answered: a bit reads as 128 (one in bit 7), a byte as 0xFF, and a
// reset or any other mode or sub-operation as 0.
int NullAdapter::Read(int mode, int subOp) {
    if (mode != kModeSingleWire) {
        return 0;
    }
    switch (subOp) {
        case kSubBit:
            return 128;
        case kSubByte:
            return 0xFF;
        default:
            return 0;
    }
}

void Adapter::Block(std::span<BusStep> steps) {
    for (BusStep& step : steps) {
        switch (step.kind) {
            case BusStep::Reset:
                step.value = Read(kModeSingleWire, kSubReset);
                break;
            case BusStep::WriteByte:
                Write(kModeSingleWire, kSubByte, step.value);
                break;
            case BusStep::ReadByte:
                step.value = Read(kModeSingleWire, kSubByte);
                break;
            case BusStep::WriteBit:
                Write(kModeSingleWire, kSubBit, step.value);
                break;
            case BusStep::ReadBit:
                step.value = Read(kModeSingleWire, kSubBit);
                break;
        }
        // done is set before the stop check, so the step that ends the block counts as carried
        // out; a step whose Read or Write throws stays not done.
        step.done = true;
        if (StopsBlock(step)) {
            return;
        }
    }
}

bool StopsBlock(const BusStep& step) {
    // Only the low byte is compared: a value of 0x1A2 against stopUnless 0xA2 does not stop.
    return step.kind == BusStep::ReadByte && step.stopUnless != BusStep::kNoCheck &&
           (step.value & 0xFF) != step.stopUnless;
}

bool OpenFirstFreeDevice(Adapter& adapter) {
    const QStringList free = adapter.ListFree();
    if (free.isEmpty()) {
        return false;
    }
    // Only the first free name is tried; any non-zero Open result counts as failure.
    return adapter.Open(free.first()) == 0;
}

}  // namespace zv

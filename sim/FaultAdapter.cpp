/*
 * Wraps another adapter, counts each Read, Write and Switch, and uses that count to decide whether
 * a call throws, answers as an empty bus or goes on to the inner adapter with bits flipped. Begin
 * runs first in every counted call, so a call is counted even when it is silenced or fails. Reads
 * and writes share one seeded generator, so which bits flip depends on the exact order of calls as
 * well as on the seed.
 */
#include "sim/FaultAdapter.h"

namespace zv::sim {

FaultAdapter::FaultAdapter(Adapter& inner, const FaultOptions& faults)
    : ForwardingAdapter(inner), faults_(faults), random_(faults.seed) {}

bool FaultAdapter::Begin() {
    ++operations_;
    // With failAfterOps = 2, operations 1 and 2 pass and operation 3 throws. A negative value
    // turns this off. This check comes before the silence test, so a failed adapter throws even
    // while the bus is silent.
    if (faults_.failAfterOps >= 0 && operations_ > faults_.failAfterOps) {
        throw AdapterError(QStringLiteral("The adapter stopped answering (injected fault after "
                                          "%1 operations).")
                               .arg(faults_.failAfterOps)
                               .toStdString());
    }
    // With leaveAfterOps = 0, the bus is silent from operation 1 on.
    return faults_.silentBus || (faults_.leaveAfterOps >= 0 && operations_ > faults_.leaveAfterOps);
}

int FaultAdapter::Flip(int value, int bits) {
    // At a zero rate no numbers are drawn. Any positive rate draws one number for each bit, so
    // every call moves the generator on by that many draws.
    if (faults_.bitErrorRate <= 0.0) {
        return value;
    }
    for (int i = 0; i < bits; ++i) {
        // 53 random bits as a fraction in [0, 1): the same on every platform for one seed.
        const double u = static_cast<double>(random_() >> 11) * 0x1.0p-53;
        if (u < faults_.bitErrorRate) {
            value ^= 1 << i;
        }
    }
    return value;
}

int FaultAdapter::Read(int mode, int subOp) {
    if (Begin()) {
        // A silent read in any other mode gives 0.
        if (mode != kModeSingleWire) {
            return 0;
        }
        switch (subOp) {
            case kSubByte:
                return 0xFF;
            case kSubBit:
                // A bit read reports a one as 128, as SimAdapter does.
                return 128;
            default:
                return 0;
        }
    }
    const int value = inner().Read(mode, subOp);
    if (mode != kModeSingleWire) {
        return value;
    }
    switch (subOp) {
        case kSubByte:
            return Flip(value, 8);
        case kSubBit:
            // The inner value is brought down to 0 or 1 before the flip. The result goes back to
            // the 128 form.
            return Flip(value ? 1 : 0, 1) ? 128 : 0;
        default:
            return value;
    }
}

void FaultAdapter::Write(int mode, int subOp, int value) {
    if (Begin()) {
        return;
    }
    // Values outside the range go through unflipped, so the inner adapter rejects them as it would
    // without this wrapper. Reset and other sub-operations are never flipped.
    if (mode == kModeSingleWire && subOp == kSubByte && value >= 0 && value <= 0xFF) {
        value = Flip(value, 8);
    } else if (mode == kModeSingleWire && subOp == kSubBit && (value == 0 || value == 1)) {
        value = Flip(value, 1);
    }
    inner().Write(mode, subOp, value);
}

void FaultAdapter::Switch(int level) {
    if (Begin()) {
        return;
    }
    inner().Switch(level);
}

}  // namespace zv::sim

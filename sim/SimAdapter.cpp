/*
 * Turns adapter calls into resets and time slots on a VirtualBus. Read and Write check the mode,
 * do the bus work through DoRead or DoWrite and then run Done, which calls the afterEach hook.
 * Block uses the same DoRead, DoWrite and Done for each step, so a block acts like the same calls
 * made one at a time. Every bad argument and every error from the hook comes out as AdapterError.
 */
#include "sim/SimAdapter.h"

namespace zv::sim {

namespace {

void CheckMode(int mode) {
    if (mode != kModeSingleWire) {
        throw AdapterError(
            QStringLiteral("The simulated adapter has no mode %1.").arg(mode).toStdString());
    }
}

[[noreturn]] void BadSubOp(int subOp) {
    throw AdapterError(
        QStringLiteral("The simulated adapter has no sub-operation %1.").arg(subOp).toStdString());
}

}  // namespace

SimAdapter::SimAdapter(VirtualBus& bus, std::function<void()> afterEach)
    : bus_(bus), afterEach_(std::move(afterEach)) {}

QStringList SimAdapter::ListFree() {
    return {QString::fromLatin1(kName)};
}

int SimAdapter::Open(const QString& name) {
    if (name == QLatin1String(kName)) {
        openError_.clear();
        // A success clears the message, so OpenError only ever describes the most recent failed
        // Open.
        return 0;
    }
    openError_ = QStringLiteral("There is no simulated adapter named \"%1\".").arg(name);
    return -1;
}

int SimAdapter::Read(int mode, int subOp) {
    // The mode is checked before any slot runs, so a bad mode leaves the bus untouched.
    CheckMode(mode);
    const int value = DoRead(subOp);
    // Done runs after the bus has moved. If it throws, the bus has already changed and the value
    // read is never returned.
    Done();
    return value;
}

void SimAdapter::Write(int mode, int subOp, int value) {
    CheckMode(mode);
    DoWrite(subOp, value);
    Done();
}

void SimAdapter::Switch(int level) {
    if (level != 0 && level != 1) {
        throw AdapterError(
            QStringLiteral("The switch level %1 is neither 0 nor 1.").arg(level).toStdString());
    }
    bus_.Switch(level);
    Done();
}

void SimAdapter::Block(std::span<BusStep> steps) {
    for (BusStep& step : steps) {
        switch (step.kind) {
            case BusStep::Reset:
                step.value = DoRead(kSubReset);
                break;
            case BusStep::ReadByte:
                step.value = DoRead(kSubByte);
                break;
            case BusStep::ReadBit:
                step.value = DoRead(kSubBit);
                break;
            case BusStep::WriteByte:
                DoWrite(kSubByte, step.value);
                break;
            case BusStep::WriteBit:
                DoWrite(kSubBit, step.value);
                break;
        }
        Done();  // may fail (the state file): the step then counts as failed, as alone
        // done is set only once Done has returned. A throw leaves this step not done and the later
        // steps unplayed.
        step.done = true;
        // The block ends early after a step for which StopsBlock returns true.
        if (StopsBlock(step)) {
            return;
        }
    }
}

int SimAdapter::DoRead(int subOp) {
    switch (subOp) {
        case kSubReset:
            // Gives 1 when the bus Reset returns true, otherwise 0.
            return bus_.Reset() ? 1 : 0;
        case kSubByte: {
            int byte = 0;
            for (int i = 0; i < 8; ++i) {
                // Each read slot sends a 1, which releases the wire, so the level returned is the
                // one the devices leave. Slot i gives bit i, so the levels 1,0,0,0,0,0,0,0 read as
                // 0x01.
                byte |= bus_.Slot(1) << i;
            }
            return byte;
        }
        case kSubBit:
            // A one is reported as 128 and a zero as 0.
            return bus_.Slot(1) ? 128 : 0;
        default:
            BadSubOp(subOp);
    }
}

void SimAdapter::DoWrite(int subOp, int value) {
    switch (subOp) {
        case kSubByte:
            // The range is checked before any slot, so a bad byte sends nothing at all.
            if (value < 0 || value > 0xFF) {
                throw AdapterError(
                    QStringLiteral("The byte %1 does not fit in 8 bits.").arg(value).toStdString());
            }
            for (int i = 0; i < 8; ++i) {
                // Least significant bit first: 0xA5 sends the slots 1,0,1,0,0,1,0,1.
                bus_.Slot((value >> i) & 1);
            }
            return;
        case kSubBit:
            if (value != 0 && value != 1) {
                throw AdapterError(
                    QStringLiteral("The bit %1 is neither 0 nor 1.").arg(value).toStdString());
            }
            bus_.Slot(value);
            return;
        default:
            BadSubOp(subOp);
    }
}

void SimAdapter::Done() {
    if (afterEach_) {
        afterEach_();
    }
}

}  // namespace zv::sim

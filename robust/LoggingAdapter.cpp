/*
 * Wraps an inner adapter and logs what passes through it. Each bus call first passes the budget
 * check in Spend, then reaches the inner adapter. It is then sorted into a BusOp and handed to
 * Record, which stores it and calls onOp. OpText gives a recorded operation its trace text.
 */
#include "robust/LoggingAdapter.h"

#include "link/Crc8.h"

namespace zv::robust {

// Byte operations show only the low eight bits of value. A read bit shows 1 for any non-zero
// value, while a written bit and a switch level show the value as passed.
QString OpText(const BusOp& op) {
    switch (op.kind) {
        case BusOp::Reset:
            return QStringLiteral("RESET");
        case BusOp::WriteByte:
            return QStringLiteral("W ") + HexByte(op.value & 0xFF);
        case BusOp::ReadByte:
            return QStringLiteral("R ") + HexByte(op.value & 0xFF);
        case BusOp::WriteBit:
            return QStringLiteral("WBIT %1").arg(op.value);
        case BusOp::ReadBit:
            return QStringLiteral("RBIT %1").arg(op.value != 0 ? 1 : 0);
        case BusOp::Switch:
            return QStringLiteral("SWITCH %1").arg(op.value);
        case BusOp::Other:
            break;
    }
    return QStringLiteral("OTHER %1").arg(op.value);
}

// The call is counted before the check, so with a budget of 3, calls one to three pass and the
// fourth throws; a negative budget never throws. A refused call still counts in calls_ but is
// never recorded.
void LoggingAdapter::Spend() {
    ++calls_;
    if (budget_ >= 0 && calls_ > budget_) {
        exhausted_ = true;
        throw AdapterError("the test's operation budget is spent: the command does not end");
    }
}

void LoggingAdapter::Record(BusOp op) {
    ops_.push_back(op);
    if (onOp) {
        onOp(op);
    }
}

int LoggingAdapter::Read(int mode, int subOp) {
    Spend();
    const int value = inner_.Read(mode, subOp);
    BusOp::Kind kind = BusOp::Other;
    if (mode == kModeSingleWire) {
        kind = subOp == kSubReset  ? BusOp::Reset
               : subOp == kSubByte ? BusOp::ReadByte
               : subOp == kSubBit  ? BusOp::ReadBit
                                   : BusOp::Other;
    }
    // A reset is recorded with value 0, whatever the inner adapter returned.
    Record({kind, kind == BusOp::Reset ? 0 : value});
    return value;
}

void LoggingAdapter::Write(int mode, int subOp, int value) {
    Spend();
    inner_.Write(mode, subOp, value);
    BusOp::Kind kind = BusOp::Other;
    if (mode == kModeSingleWire) {
        kind = subOp == kSubByte  ? BusOp::WriteByte
               : subOp == kSubBit ? BusOp::WriteBit
                                  : BusOp::Other;
    }
    Record({kind, value});
}

void LoggingAdapter::Switch(int level) {
    Spend();
    inner_.Switch(level);
    Record({BusOp::Switch, level});
}

}  // namespace zv::robust

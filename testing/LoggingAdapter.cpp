/*
 * Wraps an adapter so that each Read, Write and Switch first spends one unit of the test's budget,
 * then reaches the inner adapter, and is then recorded as an AdapterOp and handed to onOp. OpText
 * turns a recorded op into the trace's text. Because Spend runs before the inner call, a call over
 * the budget never reaches the device and is never recorded.
 */
#include "testing/LoggingAdapter.h"

#include "hex/Hex.h"

namespace zv::testing {

QString OpText(const AdapterOp& op) {
    switch (op.kind) {
        case AdapterOp::Reset:
            return QStringLiteral("RESET");
        case AdapterOp::WriteByte:
            // Only the low byte is passed to HexByte.
            return QStringLiteral("W ") + HexByte(op.value & 0xFF);
        case AdapterOp::ReadByte:
            return QStringLiteral("R ") + HexByte(op.value & 0xFF);
        case AdapterOp::WriteBit:
            return QStringLiteral("WBIT %1").arg(op.value);
        case AdapterOp::ReadBit:
            // Any nonzero bit read prints as 1, so 128 gives "RBIT 1".
            return QStringLiteral("RBIT %1").arg(op.value != 0 ? 1 : 0);
        case AdapterOp::Switch:
            return QStringLiteral("SWITCH %1").arg(op.value);
        case AdapterOp::Other:
            break;
    }
    return QStringLiteral("OTHER %1").arg(op.value);
}

void LoggingAdapter::Spend() {
    ++calls_;
    // A negative budget means no limit. With a budget of 3, calls 1 to 3 pass and the fourth
    // throws.
    if (budget_ >= 0 && calls_ > budget_) {
        exhausted_ = true;
        throw AdapterError("the test's operation budget is spent: the command does not end");
    }
}

void LoggingAdapter::Record(AdapterOp op) {
    ops_.push_back(op);
    if (onOp) {
        onOp(op);
    }
}

int LoggingAdapter::Read(int mode, int subOp) {
    Spend();
    const int value = inner().Read(mode, subOp);
    AdapterOp::Kind kind = AdapterOp::Other;
    if (mode == kModeSingleWire) {
        kind = subOp == kSubReset  ? AdapterOp::Reset
               : subOp == kSubByte ? AdapterOp::ReadByte
               : subOp == kSubBit  ? AdapterOp::ReadBit
                                   : AdapterOp::Other;
    }
    // A reset's returned value is stored as 0, so reset ops compare equal whatever the adapter
    // answered.
    Record({kind, kind == AdapterOp::Reset ? 0 : value});
    return value;
}

void LoggingAdapter::Write(int mode, int subOp, int value) {
    Spend();
    inner().Write(mode, subOp, value);
    AdapterOp::Kind kind = AdapterOp::Other;
    if (mode == kModeSingleWire) {
        kind = subOp == kSubByte  ? AdapterOp::WriteByte
               : subOp == kSubBit ? AdapterOp::WriteBit
                                  : AdapterOp::Other;
    }
    Record({kind, value});
}

void LoggingAdapter::Switch(int level) {
    Spend();
    inner().Switch(level);
    Record({AdapterOp::Switch, level});
}

}  // namespace zv::testing

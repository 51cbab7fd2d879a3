/*
 * Adapter for tests that reaches no device. Each single-wire operation is appended to ops as trace
 * text, and reads are answered from the reads queue. Other modes are not recorded, and their reads
 * return 0.
 */
#include "testing/ScriptedAdapter.h"

#include "hex/Hex.h"

namespace zv::testing {

int ScriptedAdapter::Open(const QString& name) {
    opened = name;
    return openResult;
}

int ScriptedAdapter::Read(int mode, int subOp) {
    if (mode != kModeSingleWire) {
        return 0;
    }
    if (subOp == kSubReset) {
        ops << QStringLiteral("RESET");
        return 0;
    }
    // Idle defaults, used when reads is empty: 1 for a bit and 0xFF for a byte.
    int value = subOp == kSubBit ? 1 : 0xFF;
    if (!reads.empty()) {
        value = reads.front();
        reads.pop_front();
    }
    if (subOp == kSubBit) {
        ops << QStringLiteral("RBIT %1").arg(value ? 1 : 0);
        // A bit is recorded as 1 or 0 but returned as 128 or 0. A queued 5 gives "RBIT 1" and
        // returns 128.
        return value ? 128 : 0;
    }
    ops << QStringLiteral("R ") + HexByte(value & 0xFF);
    return value & 0xFF;
}

void ScriptedAdapter::Write(int mode, int subOp, int value) {
    if (mode != kModeSingleWire) {
        return;
    }
    if (subOp == kSubBit) {
        // Any nonzero value is recorded as 1. Any sub-operation other than a bit is recorded as a
        // byte.
        ops << QStringLiteral("WBIT %1").arg(value ? 1 : 0);
    } else {
        ops << QStringLiteral("W ") + HexByte(value & 0xFF);
    }
}

void ScriptedAdapter::Switch(int level) {
    ops << QStringLiteral("SWITCH %1").arg(level);
}

}  // namespace zv::testing

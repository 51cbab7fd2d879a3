/*
 * Forwards each operation to the inner adapter first, then records it in ops, and lets onReadByte
 * change byte reads on the way. Written bytes also go to written_. CorruptReadAfter's hook scans
 * written_ only when a byte read arrives, so an armed corruption still triggers after tests clear
 * ops.
 */
#include "testing/TapAdapter.h"

#include "hex/Hex.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace zv::testing {

int TapAdapter::Read(int mode, int subOp) {
    int value = inner().Read(mode, subOp);
    // Resets and bit reads skip onReadByte. Every other sub-operation counts as a byte read.
    if (subOp == kSubReset) {
        ops << QStringLiteral("RESET");
    } else if (subOp == kSubBit) {
        ops << QStringLiteral("RBIT %1").arg(value != 0 ? 1 : 0);
    } else {
        if (onReadByte) {
            // The hook's result is masked to a byte. corruptions counts only reads the hook
            // actually changed, so a hook that returns the value unchanged adds nothing.
            const int delivered = onReadByte(ops, value) & 0xFF;
            if (delivered != (value & 0xFF)) {
                ++corruptions;
            }
            value = delivered;
        }
        ops << QStringLiteral("R ") + HexByte(value & 0xFF);
    }
    return value;
}

void TapAdapter::Write(int mode, int subOp, int value) {
    inner().Write(mode, subOp, value);
    if (subOp == kSubBit) {
        ops << QStringLiteral("WBIT %1").arg(value);
    } else {
        ops << QStringLiteral("W ") + HexByte(value & 0xFF);
        written_.push_back(value & 0xFF);
    }
}

void TapAdapter::Switch(int level) {
    inner().Switch(level);
    ops << QStringLiteral("SWITCH %1").arg(level);
}

void TapAdapter::CorruptReadAfter(std::vector<int> after, int skip) {
    struct State {
        std::vector<int> after;
        int skip = 0;
        std::size_t scanned = 0;  // writes already looked at
        int countdown = -1;       // byte reads left before the spoiled one, once triggered
        bool done = false;
    };
    auto state = std::make_shared<State>();
    state->after = std::move(after);
    state->skip = skip;
    // Starting at the current size ignores bytes written before arming.
    state->scanned = written_.size();
    onReadByte = [this, state](const QStringList&, int value) {
        if (state->done) {
            return value;
        }
        // The first write since arming that completes `after` starts the count.
        const std::vector<int>& after = state->after;
        // Each write not yet scanned is tested as the end of `after`, and the scan stops at the
        // first match. For example, with after {0xCC, 0x44} and writes CC 44, the check at index 1
        // (end 2) compares written[0..1], matches, and sets countdown to skip.
        for (; state->countdown < 0 && state->scanned < written_.size(); ++state->scanned) {
            const std::size_t end = state->scanned + 1;
            if (end >= after.size() &&
                std::equal(after.begin(), after.end(), written_.begin() + (end - after.size()))) {
                state->countdown = state->skip;
            }
        }
        if (state->countdown < 0) {
            return value;
        }
        // With skip 1, the first byte read after the match passes (countdown 1 to 0) and the
        // second is flipped. done then leaves every later read alone.
        if (state->countdown-- == 0) {
            state->done = true;
            return value ^ 0x01;
        }
        return value;
    };
}

TapAdapter::ReadHook SpoilByteRead(int n) {
    auto count = std::make_shared<int>(0);
    // count is shared by every copy of the hook. With n 2, the second byte read goes from 0x9C to
    // 0x9D and later reads pass. An n of 0 or less never matches.
    return
        [count, n](const QStringList&, int value) { return ++*count == n ? value ^ 0x01 : value; };
}

}  // namespace zv::testing

#pragma once

#include "link/ForwardingAdapter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zv::testing {

// Passes every operation on to another adapter and records it as "RESET", "W CC", "R DE",
// "WBIT 1", "RBIT 0", "SWITCH 1". A block goes step by step through these (the default Block),
// so every step is seen. onReadByte may replace a byte read before it is recorded and
// handed on; it sees the operations so far. The inner adapter is not owned.
class TapAdapter final : public ForwardingAdapter {
public:
    using ReadHook = std::function<int(const QStringList& opsSoFar, int value)>;

    using ForwardingAdapter::ForwardingAdapter;

    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;
    void Block(std::span<BusStep> steps) override { Adapter::Block(steps); }

    // Once the bytes written so far end with `after` (counting only from a write made after this
    // call), the skip-th byte read after that write is delivered with its lowest bit flipped,
    // once. Replaces onReadByte.
    void CorruptReadAfter(std::vector<int> after, int skip = 0);

    // The written bytes of the recorded operations, in order.
    QStringList Writes() const { return ops.filter(QStringLiteral("W ")); }

    QStringList ops;
    ReadHook onReadByte;
    int corruptions = 0;  // byte reads onReadByte changed

private:
    std::vector<int> written_;  // every byte written, kept apart from ops, which tests clear
};

// Spoils the n-th byte read (counted from 1) by flipping its lowest bit.
TapAdapter::ReadHook SpoilByteRead(int n);

}  // namespace zv::testing

#pragma once

#include "link/Adapter.h"

namespace zv {

// Hands every operation, Block and OpenError included, to another adapter. Wrappers derive from
// it and override only what they change; one that wants to see each step of a block overrides
// Block with Adapter::Block. The inner adapter is not owned and must outlive the wrapper.
class ForwardingAdapter : public Adapter {
public:
    explicit ForwardingAdapter(Adapter& inner) : inner_(inner) {}

    QStringList ListFree() override { return inner_.ListFree(); }
    int Open(const QString& name) override { return inner_.Open(name); }
    int Read(int mode, int subOp) override { return inner_.Read(mode, subOp); }
    void Write(int mode, int subOp, int value) override { inner_.Write(mode, subOp, value); }
    void Switch(int level) override { inner_.Switch(level); }
    void Block(std::span<BusStep> steps) override { inner_.Block(steps); }
    QString OpenError() const override { return inner_.OpenError(); }

protected:
    Adapter& inner() const { return inner_; }

private:
    Adapter& inner_;
};

}  // namespace zv

#pragma once

#include "link/Adapter.h"
#include "sim/VirtualBus.h"

#include <functional>

namespace zv::sim {

// The simulated bus master: an adapter like any other, over a VirtualBus.
// - ListFree gives "SIM0"; Open("SIM0") gives 0, any other name -1.
// - A byte is eight slots, least significant bit first; a read is eight slots in which the
//   host releases the wire (level 1). A bit is one slot. Switch goes to the bus as it is.
// - Block plays its steps one after the other, as the single operations would.
// - Anything but the single-wire mode and its three sub-operations raises AdapterError.
// - afterEach, when set, runs after every bus operation and may raise AdapterError (the
//   simulation uses it to report a state file that could not be saved).
// The bus is not owned and must outlive the adapter.
class SimAdapter final : public Adapter {
public:
    static constexpr const char* kName = "SIM0";

    explicit SimAdapter(VirtualBus& bus, std::function<void()> afterEach = {});

    QStringList ListFree() override;
    int Open(const QString& name) override;
    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;
    void Block(std::span<BusStep> steps) override;
    QString OpenError() const override { return openError_; }

private:
    int DoRead(int subOp);
    void DoWrite(int subOp, int value);
    void Done();

    VirtualBus& bus_;
    std::function<void()> afterEach_;
    QString openError_;
};

}  // namespace zv::sim

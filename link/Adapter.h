#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <stdexcept>

namespace zv {

// Raised by an adapter whose call failed (port gone, no echo, adapter fault). It is never
// swallowed: BusSession turns it into a message and ends the running command.
class AdapterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kModeSingleWire = 8;

// Sub-operations of the single-wire mode.
enum SubOp : int {
    kSubBit = 0,    // Read: 0 or 128 (the bit in bit 7); Write: 0 or 1
    kSubByte = 1,   // Read: the byte received; Write: the byte sent, least significant bit first
    kSubReset = 2,  // Read only: a reset pulse; the returned value means nothing to the tool
};

// One step of a block (Adapter::Block).
struct BusStep {
    enum Kind : char { Reset, WriteByte, ReadByte, WriteBit, ReadBit };
    static constexpr int kNoCheck = -1;

    Kind kind = ReadByte;
    // Writes: the byte or bit to send. Reads: set by the adapter to what Read would return
    // (a byte, 0 or 128 for a bit, the reset's value).
    int value = 0;
    // Byte reads: when not kNoCheck and the byte read differs, the block ends after this step.
    int stopUnless = kNoCheck;
    bool done = false;  // set by the adapter once the step has been carried out
};

// The bus master. One instance is opened once at start-up and never closed.
//
// Contract, per operation (all block until the adapter has answered):
// - ListFree: names of the adapters that can be opened now; may be empty.
// - Open: opens the named adapter; returns 0 when opened, any other value otherwise
//   (OpenError() then says why).
// - Read(mode, subOp): the value read (see SubOp). Throws AdapterError when the adapter fails.
// - Write(mode, subOp, value): sends the value. Throws AdapterError when the adapter fails.
// - Switch(level): level 1 starts the programming pulse, level 0 ends it. Throws AdapterError.
// - Block(steps): single-wire steps with no wait between them, carried out in order exactly as
//   the same Read and Write calls would be, in as few exchanges with the hardware as it can.
//   Marks each step done as it is carried out and fills in the reads. A byte read that differs
//   from its stopUnless ends the block: the steps after it are not done. A master that has sent
//   them already (the serial one sends a run of slots in one go) never has a write among them,
//   only read slots, whose answers it drops. Throws AdapterError as Read and Write do; the steps
//   marked done were carried out. The default makes one Read or Write call per step.
// The adapter owns nothing of the caller's; the caller owns the adapter.
class Adapter {
public:
    virtual ~Adapter() = default;

    virtual QStringList ListFree() = 0;
    virtual int Open(const QString& name) = 0;
    virtual int Read(int mode, int subOp) = 0;
    virtual void Write(int mode, int subOp, int value) = 0;
    virtual void Switch(int level) = 0;
    virtual void Block(std::span<BusStep> steps);

    // Why the last Open failed, for the start-up message; empty when there is nothing to add.
    virtual QString OpenError() const { return {}; }
};

// Stands in when no adapter was opened. Reads give the idle bus level (all ones), so every
// command fails its CRC check as it would on a bus without a device.
class NullAdapter final : public Adapter {
public:
    QStringList ListFree() override { return {}; }
    int Open(const QString&) override { return -1; }
    int Read(int mode, int subOp) override;
    void Write(int, int, int) override {}
    void Switch(int) override {}
};

// True when this step, carried out, ends its block (a byte read that missed its stopUnless).
bool StopsBlock(const BusStep& step);

// Lists the free adapters and opens the first one; true when it was opened.
bool OpenFirstFreeDevice(Adapter& adapter);

}  // namespace zv

#pragma once

#include <QString>
#include <QStringList>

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

// The bus master. One instance is opened once at start-up and never closed.
//
// Contract, per operation (all block until the adapter has answered):
// - ListFree: names of the adapters that can be opened now; may be empty.
// - Open: opens the named adapter; returns 0 when opened, any other value otherwise
//   (OpenError() then says why).
// - Read(mode, subOp): the value read (see SubOp). Throws AdapterError when the adapter fails.
// - Write(mode, subOp, value): sends the value. Throws AdapterError when the adapter fails.
// - Switch(level): level 1 starts the programming pulse, level 0 ends it. Throws AdapterError.
// The adapter owns nothing of the caller's; the caller owns the adapter.
class Adapter {
public:
    virtual ~Adapter() = default;

    virtual QStringList ListFree() = 0;
    virtual int Open(const QString& name) = 0;
    virtual int Read(int mode, int subOp) = 0;
    virtual void Write(int mode, int subOp, int value) = 0;
    virtual void Switch(int level) = 0;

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

// Lists the free adapters and opens the first one; true when it was opened.
bool OpenFirstFreeDevice(Adapter& adapter);

}  // namespace zv

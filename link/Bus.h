#pragma once

#include "link/Adapter.h"
#include "link/Clock.h"

namespace zv {

class Trace;

// The single-wire bus primitives over the adapter. Holds LastByte, the byte most recently
// received. Each primitive is one blocking adapter call; adapter failures propagate as
// AdapterError. One instance for the program.
class Bus {
public:
    Bus(Adapter& adapter, Clock& clock) : adapter_(&adapter), clock_(&clock) {}

    void SetAdapter(Adapter& adapter) { adapter_ = &adapter; }
    Adapter& adapter() { return *adapter_; }
    Clock& clock() { return *clock_; }
    // Not owned; nullptr switches tracing off.
    void SetTrace(Trace* trace) { trace_ = trace; }
    Trace* trace() { return trace_; }

    void BusReset();
    void WriteByte(int value);
    void ReadByte();  // the byte lands in LastByte()
    int LastByte() const { return lastByte_; }
    void WriteBit(int bit);
    int ReadBit();  // 0 or 1
    static constexpr double kPulseOnTime = 0.07;
    // Switch on, 0.07 s held without running window events, switch off. The switch-off is sent
    // on every path out, errors included.
    void ProgramPulse();
    // Waits at least the given seconds; the window handles events meanwhile.
    void SettleDelay(double seconds);
    // The adapter switch with level b; a, c and d are not passed on.
    void WriteI2C(int a, int b, int c, int d);

private:
    void Log(const char* op, const QString& arg = {});

    Adapter* adapter_;
    Clock* clock_;
    Trace* trace_ = nullptr;
    int lastByte_ = 0;
};

}  // namespace zv

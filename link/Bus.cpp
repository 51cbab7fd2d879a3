#include "link/Bus.h"

#include "link/Crc8.h"
#include "link/Trace.h"

#include <cmath>

namespace zv {

void Bus::Log(const char* op, const QString& arg) {
    if (trace_ != nullptr) {
        trace_->Line(clock_->Now(), op, arg);
    }
}

void Bus::BusReset() {
    Log("RESET");
    adapter_->Read(kModeSingleWire, kSubReset);
}

void Bus::WriteByte(int value) {
    Log("W", HexByte(value & 0xFF));
    adapter_->Write(kModeSingleWire, kSubByte, value & 0xFF);
}

void Bus::ReadByte() {
    lastByte_ = adapter_->Read(kModeSingleWire, kSubByte) & 0xFF;
    Log("R", HexByte(lastByte_));
}

void Bus::WriteBit(int bit) {
    const int b = bit != 0 ? 1 : 0;
    Log("WBIT", QString::number(b));
    adapter_->Write(kModeSingleWire, kSubBit, b);
}

int Bus::ReadBit() {
    // The adapter returns the bit in bit 7 (0 or 128).
    const long rounded = std::lround(adapter_->Read(kModeSingleWire, kSubBit) / 128.0);
    const int bit = rounded >= 1 ? 1 : 0;
    Log("RBIT", QString::number(bit));
    return bit;
}

void Bus::ProgramPulse() {
    // The programming voltage must never stay on: whatever ends the pulse early (an adapter
    // error on either switch, any other exception) still sends the switch-off. The on-time is a
    // hold, not a wait: no window event can run inside it and lengthen it.
    struct SwitchOff {
        Bus& bus;
        bool sent = false;
        ~SwitchOff() {
            if (!sent) {
                try {
                    bus.WriteI2C(65, 0, 0, 0);
                } catch (...) {
                    // The adapter is failing already; the first error is what gets reported.
                }
            }
        }
    } off{*this};
    WriteI2C(65, 1, 0, 0);
    Log("WAIT", QString::number(kPulseOnTime, 'f', 3));
    clock_->Hold(kPulseOnTime);
    WriteI2C(65, 0, 0, 0);
    off.sent = true;
}

void Bus::SettleDelay(double seconds) {
    Log("WAIT", QString::number(seconds, 'f', 3));
    clock_->Wait(seconds);
}

void Bus::WriteI2C(int /*a*/, int b, int /*c*/, int /*d*/) {
    Log("SWITCH", QString::number(b));
    adapter_->Switch(b);
}

}  // namespace zv

#pragma once

namespace zv {

// The numbers of the single-wire protocol that the host, the emulated device and the bus monitor
// all speak. Times are minimum waits, in seconds.

// ROM commands.
inline constexpr int kReadRom = 0x33;
inline constexpr int kMatchRom = 0x55;
inline constexpr int kSkipRom = 0xCC;
inline constexpr int kSearchRom = 0xF0;

// Between bus steps, as a rule.
inline constexpr double kStepWait = 0.07;
// ReadStatus gives the reset a little longer before match ROM.
inline constexpr double kStatusMatchWait = 0.1;
// Before the programming pulse.
inline constexpr double kPulseWait = 0.002;
// The programming pulse: the adapter switch held on this long.
inline constexpr double kPulseLength = 0.07;

}  // namespace zv

#pragma once

#include <QString>

#include <functional>

namespace zv {
class Clock;
}

namespace zv::bench {

class Report;

// The program started as main() starts it with "--adapter sim": time to the main window shown,
// less the splash's one-second wait, and resident memory then. Runs first, so that the memory
// is the program's own.
void RunStartupFigures(Report& report);

// SettleDelay overshoot on the program's clock for 0.002, 0.01 and 0.07 s waits, each sample
// followed by a plain sleep of the same length (the baseline: what this machine allows at best).
void RunSettleFigures(Clock& clock, bool quick, Report& report);

// A 5 ms tick of plain sleeps with no event loop, to read the timer figures against.
void RunBaselineTick(bool quick, Report& report);

// The command line's "read otp", "program otp FILE --yes" and "--all-devices program-key" on
// 20 devices run in this process as zv3840 runs them, on its SleepClock, each on fresh simulated
// devices, with figures per device, and the programming once more with its --trace on a FIFO read
// slowly (the pulses' on-time); --quick leaves out the programming unless it is asked for.
void RunCliFigures(bool quick, const std::function<bool(const QString&)>& selected, Report& report);

// `zv3840 decode` of a 10 MB and a 100 MB trace of the tool's traffic, as the built program runs
// it in a child process: MB of trace text per second, CPU per MB and the child's peak memory.
void RunDecodeFigures(bool quick, Report& report);

// A full bus search on the virtual clock with 10 to 10,000 simulated devices.
void RunSearchFigures(Report& report);

// Read OTP, Read EEPROM, Read Status and AUTH on the pages, and a search of 20 devices, through
// the serial bus master over the device emulator holding each answer 0, 4 and 16 ms.
void RunSerialFigures(Clock& clock, bool quick, Report& report);

}  // namespace zv::bench

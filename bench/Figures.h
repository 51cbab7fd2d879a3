#pragma once

namespace zv {
class Clock;
}

namespace zv::bench {

class Report;

// The program started as main() starts it with "--adapter sim": time to the main window shown,
// less the splash's one-second wait, and resident memory then. Runs first, so that the memory
// is the program's own.
void RunStartupFigures(Report& report);

// SettleDelay overshoot on the program's clock for 0.002, 0.01 and 0.07 s waits.
void RunSettleFigures(Clock& clock, bool quick, Report& report);

// The same waits and a 5 ms tick with plain sleeps and no event loop: what this machine allows
// at best, to read the other figures against.
void RunBaselineFigures(bool quick, Report& report);

// A full bus search on the virtual clock with 10 to 10,000 simulated devices.
void RunSearchFigures(Report& report);

}  // namespace zv::bench

#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zv {
class Clock;
}

namespace zv::bench {

class PageRig;
class Report;
struct Span;

// A page command as the engineer runs it: prepare the device and the page, click, check.
struct PageCommand {
    QString name;
    int repeats;       // full run; each repetition on a fresh device
    int quickRepeats;  // --quick; 0 leaves the command out
    // Prepares, clicks and measures; returns what went wrong, or nothing.
    std::function<std::optional<QString>(PageRig& rig, Span& measured)> run;
};

// Read OTP, Read EEPROM, Write OTP, Write EEPROM, Read Status, AUTH and Generate Key.
const std::vector<PageCommand>& PageCommands();

// Wall time, requested waits, their ratio and CPU per wall second of each selected command.
void RunPageFigures(Clock& clock, bool quick, const std::function<bool(const QString&)>& selected,
                    Report& report);

// Write OTP with a modal dialog opened right after a pulse is switched on and closed 0.5 s later:
// the longest and shortest programming-pulse on-time, from the trace.
void RunPulseFigures(Clock& clock, Report& report);

// The largest delay of a 5 ms repeating timer while each selected command runs.
void RunTimerFigures(Clock& clock, bool quick, Report& report);

}  // namespace zv::bench

#pragma once

#include "link/Adapter.h"
#include "link/BusEvent.h"
#include "link/Clock.h"

#include <array>
#include <cstddef>
#include <exception>
#include <vector>

namespace zv {

class BusRun;
class Trace;

// The single-wire bus primitives over the adapter. Holds LastByte, the byte most recently
// received. Each primitive is one blocking adapter call, and a run of steps with no wait
// between them (BusRun) is one adapter block; adapter failures propagate as AdapterError. Every
// step and wait is handed to the listeners as a BusEvent (the trace file is one of them). One
// instance for the program.
class Bus {
public:
    Bus(Adapter& adapter, Clock& clock) : adapter_(&adapter), clock_(&clock) {}

    void SetAdapter(Adapter& adapter) { adapter_ = &adapter; }
    Adapter& adapter() { return *adapter_; }
    Clock& clock() { return *clock_; }
    // The adapter was opened now: event times count from here.
    void SetOrigin(double now) { origin_ = now; }
    // Not owned; a listener stays attached until removed and must outlive that.
    void AddListener(BusListener* listener);
    void RemoveListener(BusListener* listener);
    // The trace is one listener; nullptr switches tracing off.
    void SetTrace(Trace* trace);
    Trace* trace() { return trace_; }

    void BusReset();
    void WriteByte(int value);
    void ReadByte();  // the byte lands in LastByte()
    int LastByte() const { return lastByte_; }
    void WriteBit(int bit);
    int ReadBit();  // 0 or 1
    // The run's steps as one adapter block. The listeners see each step as the primitives above
    // would show it, and LastByte ends as the last byte the run read. A step the adapter failed
    // on shows as it would alone: a write or reset, which is logged before it is sent, does.
    void Run(BusRun& run);
    // Runs then go step by step through the primitives above: the reference for tests.
    void SetStepByStep(bool on) { stepByStep_ = on; }

    // Switch on, kPulseLength held without running window events, switch off (SwitchOff), on every
    // path out, errors included. Nothing between the two switches can block: the listeners (the
    // trace, the monitor) hear of the on-time and the switch-off once the voltage is off, with
    // the times they happened at.
    void ProgramPulse();
    // Switches the programming voltage off: the one way out of a pulse, on every path (its end,
    // a failure inside it, a run that was stopped), tried a second time when the adapter fails.
    // A signal that asked to end the program during the pulse ends it here, after the switch-off.
    // Returns the adapter's first failure, nullptr when the switch-off went out.
    std::exception_ptr SwitchOff();
    // Waits at least the given seconds; the window handles events meanwhile.
    void SettleDelay(double seconds);
    // Display pacing, not a bus wait: traced as SettleDelay(seconds), but shorter by `behind`
    // (down to none), the time a series of such waits has fallen behind its deadlines. One
    // late wake-up then does not add to the next. Bus waits never use it: they are minimum
    // times from the end of the step before them.
    void PacedDelay(double seconds, double behind);

private:
    // Now(), read only when someone listens.
    double Stamp() const;
    void Log(BusOp op, double at, int value = 0, double seconds = 0.0);
    // Tells the listeners why the adapter call failed; the caller rethrows.
    void LogFailure(const AdapterError& error);
    // adapter_->Switch(level), its failure told to the listeners before it goes on.
    void SwitchAdapter(int level);
    // To the listeners, or held while the pulse is on.
    void Emit(const BusEvent& event);
    void ReleaseHeld();
    // A block's step as its primitive would log it; done: carried out (a reset that was not has
    // no presence to show).
    void LogStep(const BusStep& step, double time, bool done);
    void RunStepByStep(BusRun& run);
    // Logs the steps the adapter carried out and takes in their reads; the index of the first
    // step not carried out.
    std::size_t TakeDone(BusRun& run, double sent);

    Adapter* adapter_;
    Clock* clock_;
    Trace* trace_ = nullptr;
    std::vector<BusListener*> listeners_;
    double origin_ = 0.0;
    int lastByte_ = 0;
    bool stepByStep_ = false;
    // The pulse's events, kept in place (no allocation, no listener) until the switch-off: the
    // on-time, the switch-offs and their failures.
    bool inPulse_ = false;
    std::array<BusEvent, 8> held_;
    std::size_t heldCount_ = 0;
};

}  // namespace zv

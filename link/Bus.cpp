/*
 * Drives single-wire bus traffic through the adapter and reports each operation to the attached
 * listeners as a timed BusEvent. Each primitive makes one adapter call. Run sends a whole BusRun
 * as one adapter block, then logs the steps that were carried out as the primitives would have
 * logged them; in step-by-step mode it calls the primitives instead. The clock is read only while
 * a listener is attached, and times are reported in milliseconds since origin_. Between
 * ProgramPulse's switch-on and SwitchOff, events are stored in held_ and reach the listeners only
 * after the voltage is off.
 */
#include "link/Bus.h"

#include "link/BusRun.h"
#include "link/Crc8.h"
#include "link/Protocol.h"
#include "link/StopSignals.h"
#include "link/Trace.h"

#include <algorithm>
#include <cmath>

namespace zv {

// A null listener or one already attached is ignored, so each listener hears every event once.
void Bus::AddListener(BusListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

// Removing a pointer that is not attached, nullptr included, changes nothing.
void Bus::RemoveListener(BusListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Detaching the old trace first keeps a replaced trace from hearing further events; nullptr only
// detaches.
void Bus::SetTrace(Trace* trace) {
    RemoveListener(trace_);
    trace_ = trace;
    AddListener(trace_);
}

// With no listeners no time is ever shown, so the clock is not read and 0.0 is returned.
double Bus::Stamp() const {
    return listeners_.empty() ? 0.0 : clock_->Now();
}

void Bus::Log(BusOp op, double at, int value, double seconds) {
    if (listeners_.empty()) {
        return;
    }
    // Converts to milliseconds from the origin: at 1.25 s with origin 1.0 the event carries 250.0
    // ms.
    Emit(BusEvent{(at - origin_) * 1000.0, op, value, seconds, {}});
}

void Bus::LogFailure(const AdapterError& error) {
    if (listeners_.empty()) {
        return;
    }
    // The failure is stamped when it is reported, not when the adapter call started.
    Emit(BusEvent{(clock_->Now() - origin_) * 1000.0, BusOp::Error, 0, 0.0,
                  QString::fromUtf8(error.what())});
}

void Bus::Emit(const BusEvent& event) {
    // While a pulse is on, events go into held_ instead of to the listeners, so no listener runs
    // between the switch-on and the switch-off; once the eight slots are full, further events are
    // not stored.
    if (inPulse_) {
        if (heldCount_ < held_.size()) {
            held_[heldCount_++] = event;
        }
        return;
    }
    for (BusListener* listener : listeners_) {
        listener->OnBusEvent(event);
    }
}

void Bus::ReleaseHeld() {
    // inPulse_ is cleared first so the Emit calls below reach the listeners rather than held_; the
    // count is reset so the next pulse starts with held_ empty.
    inPulse_ = false;
    const std::size_t count = heldCount_;
    heldCount_ = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Emit(held_[i]);
        held_[i] = BusEvent{};
    }
}

// Each primitive stamps its event when the trace always has: writes, resets and switches before
// the adapter call, reads after it.

void Bus::BusReset() {
    const double at = Stamp();
    int presence = 0;
    try {
        presence = adapter_->Read(kModeSingleWire, kSubReset);
    } catch (const AdapterError& e) {
        // The reset is logged with presence -1 before the error event, then the failure goes on to
        // the caller.
        Log(BusOp::Reset, at, -1);
        LogFailure(e);
        throw;
    }
    // Any nonzero adapter answer counts as presence and is logged as 1.
    Log(BusOp::Reset, at, presence != 0 ? 1 : 0);
}

void Bus::WriteByte(int value) {
    // Only the low 8 bits are sent and logged: 0x1A5 goes out as 0xA5.
    Log(BusOp::Write, Stamp(), value & 0xFF);
    try {
        adapter_->Write(kModeSingleWire, kSubByte, value & 0xFF);
    } catch (const AdapterError& e) {
        LogFailure(e);
        throw;
    }
}

void Bus::ReadByte() {
    try {
        lastByte_ = adapter_->Read(kModeSingleWire, kSubByte) & 0xFF;
    } catch (const AdapterError& e) {
        LogFailure(e);
        throw;
    }
    // A read is stamped after the adapter answered; a failed read logs only its error.
    Log(BusOp::Read, Stamp(), lastByte_);
}

void Bus::WriteBit(int bit) {
    const int b = bit != 0 ? 1 : 0;
    Log(BusOp::WriteBit, Stamp(), b);
    try {
        adapter_->Write(kModeSingleWire, kSubBit, b);
    } catch (const AdapterError& e) {
        LogFailure(e);
        throw;
    }
}

namespace {

// The adapter returns the bit in bit 7 (0 or 128).
int BitOf(int value) {
    // Rounds to the nearest multiple of 128: 128 gives 1, 0 gives 0, and anything from 64 up also
    // gives 1.
    return std::lround(value / 128.0) >= 1 ? 1 : 0;
}

bool IsRead(const BusStep& step) {
    return step.kind == BusStep::ReadByte || step.kind == BusStep::ReadBit;
}

}  // namespace

int Bus::ReadBit() {
    int raw = 0;
    try {
        raw = adapter_->Read(kModeSingleWire, kSubBit);
    } catch (const AdapterError& e) {
        LogFailure(e);
        throw;
    }
    const int bit = BitOf(raw);
    Log(BusOp::ReadBit, Stamp(), bit);
    return bit;
}

void Bus::Run(BusRun& run) {
    // Clearing reads and done flags lets a run be played again, its results coming only from this
    // play.
    run.reads_.clear();
    for (BusStep& step : run.steps_) {
        step.done = false;
    }
    if (stepByStep_) {
        RunStepByStep(run);
        return;
    }
    // Steps before the first read are logged with the time they were sent, as alone.
    const double sent = Stamp();
    // After a failure, logs the finished steps and then the failed one if it was a write, bit
    // write or reset; a failed read is not logged, as ReadByte logs none.
    const auto logCarriedOut = [&] {
        const std::size_t failed = TakeDone(run, sent);
        if (failed < run.steps_.size() && !IsRead(run.steps_[failed])) {
            LogStep(run.steps_[failed], sent, false);
        }
    };
    try {
        adapter_->Block(run.steps_);
    } catch (const AdapterError& e) {
        logCarriedOut();
        LogFailure(e);
        throw;
    } catch (...) {
        logCarriedOut();
        throw;
    }
    TakeDone(run, sent);
}

std::size_t Bus::TakeDone(BusRun& run, double sent) {
    bool readSeen = false;
    std::size_t i = 0;
    // Stops at the first step not done, so a block cut short logs and reads only the steps before
    // that point.
    for (; i < run.steps_.size() && run.steps_[i].done; ++i) {
        BusStep& step = run.steps_[i];
        if (step.kind == BusStep::ReadByte) {
            lastByte_ = step.value & 0xFF;
            run.reads_.push_back(lastByte_);
        } else if (step.kind == BusStep::ReadBit) {
            run.reads_.push_back(BitOf(step.value));
        }
        readSeen = readSeen || IsRead(step);
        // Steps before the first read keep the send time; from the first read on each is stamped
        // now. Reset, write, read, write gives sent, sent, now, now.
        LogStep(step, readSeen ? Stamp() : sent, true);
    }
    return i;
}

void Bus::LogStep(const BusStep& step, double time, bool done) {
    switch (step.kind) {
        case BusStep::Reset:
            // A reset not carried out shows -1; a carried-out one shows 1 for any nonzero
            // presence.
            Log(BusOp::Reset, time, !done ? -1 : step.value != 0 ? 1 : 0);
            break;
        case BusStep::WriteByte:
            Log(BusOp::Write, time, step.value & 0xFF);
            break;
        case BusStep::ReadByte:
            Log(BusOp::Read, time, step.value & 0xFF);
            break;
        case BusStep::WriteBit:
            Log(BusOp::WriteBit, time, step.value != 0 ? 1 : 0);
            break;
        case BusStep::ReadBit:
            Log(BusOp::ReadBit, time, BitOf(step.value));
            break;
    }
}

void Bus::RunStepByStep(BusRun& run) {
    for (BusStep& step : run.steps_) {
        switch (step.kind) {
            case BusStep::Reset:
                BusReset();
                break;
            case BusStep::WriteByte:
                WriteByte(step.value);
                break;
            case BusStep::ReadByte:
                ReadByte();
                // Step value and reads_ are filled as a block would fill them, so both modes give
                // callers the same results.
                step.value = lastByte_;
                run.reads_.push_back(lastByte_);
                break;
            case BusStep::WriteBit:
                WriteBit(step.value);
                break;
            case BusStep::ReadBit:
                // Stored as 0 or 128, the adapter's bit-7 form, so LogStep's BitOf decodes it as
                // it would a block's; reads_ gets 0 or 1.
                step.value = ReadBit() * 128;
                run.reads_.push_back(step.value / 128);
                break;
        }
        // Marked done only after the primitive returned; a throwing primitive leaves this step and
        // the later ones not done.
        step.done = true;
        // After a step that ends the block, the steps after it stay not done, as they would in an
        // adapter block.
        if (StopsBlock(step)) {
            return;
        }
    }
}

void Bus::SwitchAdapter(int level) {
    try {
        adapter_->Switch(level);
    } catch (const AdapterError& e) {
        LogFailure(e);
        throw;
    }
}

void Bus::ProgramPulse() {
    // Nothing has been switched yet; BusSession ends the command on WaitAborted without a message.
    if (!stop::EnterPulse()) {
        throw WaitAborted();  // a signal is ending the program: no pulse now
    }
    // Heard before the switch-on: a listener that takes its time delays the pulse, never
    // lengthens it.
    Log(BusOp::Switch, Stamp(), 1);
    // Set after the switch-on event went out, so that event reaches listeners at once and
    // everything up to the switch-off is held.
    inPulse_ = true;
    std::exception_ptr failure;
    try {
        SwitchAdapter(1);
        Log(BusOp::Wait, Stamp(), 0, kPulseLength);
        // A hold, not a wait: no window event can run inside it and lengthen it.
        clock_->Hold(kPulseLength);
    } catch (...) {
        // Kept rather than thrown so the switch-off below runs on every path out.
        failure = std::current_exception();
    }
    const std::exception_ptr off = SwitchOff();
    // A failure inside the pulse takes precedence over a switch-off failure; with neither, the
    // pulse returns normally.
    if (failure == nullptr) {
        failure = off;
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
}

std::exception_ptr Bus::SwitchOff() {
    std::exception_ptr failure;
    // At most two attempts, stopping at the first success; each attempt logs its own switch event,
    // and the first failure is the one returned.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Log(BusOp::Switch, Stamp(), 0);
        try {
            SwitchAdapter(0);
            break;
        } catch (...) {
            if (failure == nullptr) {
                failure = std::current_exception();
            }
        }
    }
    // Outside a pulse this only switches off; inside one, held events are released and the pulse
    // is left only now that the voltage is off.
    if (inPulse_) {
        ReleaseHeld();
        stop::LeavePulse();
    }
    return failure;
}

void Bus::SettleDelay(double seconds) {
    Log(BusOp::Wait, Stamp(), 0, seconds);
    clock_->Wait(seconds);
}

void Bus::PacedDelay(double seconds, double behind) {
    Log(BusOp::Wait, Stamp(), 0, seconds);
    // The trace always shows the requested seconds. With 0.1 s and behind 0.03 the wait is 0.07 s;
    // with behind 0.2 it is 0; with behind zero or less it is the full 0.1 s.
    clock_->Wait(behind > 0.0 ? std::max(0.0, seconds - behind) : seconds);
}

}  // namespace zv

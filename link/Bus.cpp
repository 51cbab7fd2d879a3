#include "link/Bus.h"

#include "link/BusRun.h"
#include "link/Crc8.h"
#include "link/Trace.h"

#include <algorithm>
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

namespace {

// The adapter returns the bit in bit 7 (0 or 128).
int BitOf(int value) {
    return std::lround(value / 128.0) >= 1 ? 1 : 0;
}

bool IsRead(const BusStep& step) {
    return step.kind == BusStep::ReadByte || step.kind == BusStep::ReadBit;
}

}  // namespace

int Bus::ReadBit() {
    const int bit = BitOf(adapter_->Read(kModeSingleWire, kSubBit));
    Log("RBIT", QString::number(bit));
    return bit;
}

void Bus::Run(BusRun& run) {
    run.reads_.clear();
    for (BusStep& step : run.steps_) {
        step.done = false;
    }
    if (stepByStep_) {
        RunStepByStep(run);
        return;
    }
    // Steps before the first read are traced with the time they were sent, as alone.
    const double sent = clock_->Now();
    try {
        adapter_->Block(run.steps_);
    } catch (...) {
        const std::size_t failed = TakeDone(run, sent);
        if (failed < run.steps_.size() && !IsRead(run.steps_[failed])) {
            LogStep(run.steps_[failed], sent);
        }
        throw;
    }
    TakeDone(run, sent);
}

std::size_t Bus::TakeDone(BusRun& run, double sent) {
    bool readSeen = false;
    std::size_t i = 0;
    for (; i < run.steps_.size() && run.steps_[i].done; ++i) {
        BusStep& step = run.steps_[i];
        if (step.kind == BusStep::ReadByte) {
            lastByte_ = step.value & 0xFF;
            run.reads_.push_back(lastByte_);
        } else if (step.kind == BusStep::ReadBit) {
            run.reads_.push_back(BitOf(step.value));
        }
        readSeen = readSeen || IsRead(step);
        if (trace_ != nullptr) {
            LogStep(step, readSeen ? clock_->Now() : sent);
        }
    }
    return i;
}

void Bus::LogStep(const BusStep& step, double time) {
    if (trace_ == nullptr) {
        return;
    }
    switch (step.kind) {
        case BusStep::Reset:
            trace_->Line(time, "RESET");
            break;
        case BusStep::WriteByte:
            trace_->Line(time, "W", HexByte(step.value));
            break;
        case BusStep::ReadByte:
            trace_->Line(time, "R", HexByte(step.value & 0xFF));
            break;
        case BusStep::WriteBit:
            trace_->Line(time, "WBIT", QString::number(step.value));
            break;
        case BusStep::ReadBit:
            trace_->Line(time, "RBIT", QString::number(BitOf(step.value)));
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
                step.value = lastByte_;
                run.reads_.push_back(lastByte_);
                break;
            case BusStep::WriteBit:
                WriteBit(step.value);
                break;
            case BusStep::ReadBit:
                step.value = ReadBit() * 128;
                run.reads_.push_back(step.value / 128);
                break;
        }
        step.done = true;
        if (StopsBlock(step)) {
            return;
        }
    }
}

void Bus::ProgramPulse() {
    WriteI2C(65, 1, 0, 0);
    SettleDelay(0.07);
    WriteI2C(65, 0, 0, 0);
}

void Bus::SettleDelay(double seconds) {
    Log("WAIT", QString::number(seconds, 'f', 3));
    clock_->Wait(seconds);
}

void Bus::PacedDelay(double seconds, double behind) {
    Log("WAIT", QString::number(seconds, 'f', 3));
    clock_->Wait(behind > 0.0 ? std::max(0.0, seconds - behind) : seconds);
}

void Bus::WriteI2C(int /*a*/, int b, int /*c*/, int /*d*/) {
    Log("SWITCH", QString::number(b));
    adapter_->Switch(b);
}

}  // namespace zv

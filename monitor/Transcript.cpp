#include "monitor/Transcript.h"

#include <algorithm>

namespace zv::monitor {

namespace {

// Idle time that sets waits apart from the step before them. Inside a command the next step
// follows a wait within a timer's lateness (well under this); between two commands there is at
// least a click.
constexpr double kIdleGapMs = 50.0;

// A frame holds at most this many events; a longer stretch without a reset (a stream that is not
// this tool's, a fault) goes on in a frame of its own, so memory stays bounded. The longest
// command (a Write OTP block) has about 800.
constexpr std::size_t kMaxFrameEvents = std::size_t{1} << 16;

double EndOf(const BusEvent& e) {
    return e.ms + (e.op == BusOp::Wait ? e.seconds * 1000.0 : 0.0);
}

}  // namespace

void Transcript::MarkChanged(std::size_t i) {
    frames_[i].changed = true;
    firstChanged_ = std::min(firstChanged_, i);
}

void Transcript::StartFrame(const BusEvent& first) {
    Slot slot;
    slot.events.push_back(first);
    slot.waitsOnly = first.op == BusOp::Wait;
    frames_.push_back(std::move(slot));
    MarkChanged(frames_.size() - 1);
}

void Transcript::Append(const BusEvent& event) {
    Slot& last = frames_.back();
    if (last.events.size() >= kMaxFrameEvents) {
        StartFrame(event);
        return;
    }
    last.events.push_back(event);
    last.waitsOnly = last.waitsOnly && event.op == BusOp::Wait;
    MarkChanged(frames_.size() - 1);
}

void Transcript::Add(const BusEvent& event) {
    if (closed_) {
        closed_ = false;
        if (!frames_.empty()) {
            MarkChanged(frames_.size() - 1);
        }
    }
    if (frames_.empty()) {
        StartFrame(event);
        return;
    }
    Slot& last = frames_.back();
    const bool afterIdle = event.ms - EndOf(last.events.back()) > kIdleGapMs;
    switch (event.op) {
        case BusOp::Reset:
            if (last.waitsOnly && !afterIdle) {
                Append(event);  // the waits open this command
            } else {
                StartFrame(event);
            }
            return;
        case BusOp::Wait:
            if (afterIdle) {
                StartFrame(event);
            } else {
                Append(event);
            }
            return;
        default:
            break;
    }
    if (last.waitsOnly && frames_.size() > 1) {
        // A step with no reset before it: the waits were the running command's.
        Slot waits = std::move(last);
        frames_.pop_back();
        Slot& previous = frames_.back();
        previous.events.insert(previous.events.end(), waits.events.begin(), waits.events.end());
        firstChanged_ = std::min(firstChanged_, frames_.size());
        Append(event);
        return;
    }
    Append(event);
}

void Transcript::Close() {
    closed_ = true;
    if (!frames_.empty()) {
        MarkChanged(frames_.size() - 1);
    }
}

void Transcript::Clear() {
    frames_.clear();
    firstChanged_ = 0;
    closed_ = false;
}

std::size_t Transcript::settled() const {
    if (closed_ || frames_.empty()) {
        return frames_.size();
    }
    // The last frame grows; waits alone there may yet go back to the frame before.
    const std::size_t open = frames_.back().waitsOnly && frames_.size() > 1 ? 2 : 1;
    return frames_.size() - open;
}

bool Transcript::Decode(std::size_t i) {
    Slot& slot = frames_[i];
    const bool isClosed = closed(i);
    if (!slot.changed && slot.decodedClosed == isClosed) {
        return false;
    }
    slot.frame = DecodeFrame(slot.events, isClosed);
    slot.changed = false;
    slot.decodedClosed = isClosed;
    if (i == firstChanged_) {
        while (firstChanged_ < frames_.size() && !frames_[firstChanged_].changed) {
            ++firstChanged_;
        }
    }
    return true;
}

void Transcript::DecodeAll() {
    for (std::size_t i = firstChanged_; i < frames_.size(); ++i) {
        Decode(i);
    }
    firstChanged_ = frames_.size();
}

void Transcript::DropFront(std::size_t n) {
    n = std::min(n, frames_.size());
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(n));
    firstChanged_ = firstChanged_ > n ? firstChanged_ - n : 0;
    while (firstChanged_ < frames_.size() && !frames_[firstChanged_].changed) {
        ++firstChanged_;
    }
}

}  // namespace zv::monitor

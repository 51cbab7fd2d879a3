#include "monitor/Transcript.h"

#include <algorithm>

namespace zv::monitor {

namespace {

// Idle time that sets a command's leading waits apart from the previous command's last ones.
// Inside a command the next step follows a wait within a timer's lateness (well under this);
// between two commands there is at least a click.
constexpr double kIdleGapMs = 50.0;

double EndOf(const BusEvent& e) {
    return e.ms + (e.op == BusOp::Wait ? e.seconds * 1000.0 : 0.0);
}

}  // namespace

void Transcript::MarkChanged(std::size_t i) {
    frames_[i].changed = true;
    firstChanged_ = std::min(firstChanged_, i);
}

void Transcript::Add(const BusEvent& event) {
    if (closed_) {
        closed_ = false;
        if (!frames_.empty()) {
            MarkChanged(frames_.size() - 1);
        }
    }
    if (frames_.empty()) {
        frames_.emplace_back();
        firstChanged_ = std::min(firstChanged_, frames_.size() - 1);
        frames_.back().events.push_back(event);
        return;
    }
    if (event.op == BusOp::Reset) {
        StartFrame(event);
        return;
    }
    frames_.back().events.push_back(event);
    MarkChanged(frames_.size() - 1);
}

void Transcript::StartFrame(const BusEvent& reset) {
    std::vector<BusEvent>& previous = frames_.back().events;
    // The waits at the previous frame's tail, and where the bus went idle before them.
    std::size_t tail = previous.size();
    while (tail > 0 && previous[tail - 1].op == BusOp::Wait) {
        --tail;
    }
    if (tail == 0) {
        // Waits alone so far: they open this command when the reset follows them directly.
        bool direct = reset.ms - EndOf(previous.back()) <= kIdleGapMs;
        for (std::size_t i = 1; i < previous.size(); ++i) {
            direct = direct && previous[i].ms - EndOf(previous[i - 1]) <= kIdleGapMs;
        }
        if (direct) {
            previous.push_back(reset);
            MarkChanged(frames_.size() - 1);
            return;
        }
    }
    std::size_t split = previous.size();
    if (tail > 0 && tail < previous.size() && reset.ms - EndOf(previous.back()) <= kIdleGapMs) {
        for (std::size_t i = tail; i < previous.size(); ++i) {
            if (previous[i].ms - EndOf(previous[i - 1]) > kIdleGapMs) {
                split = i;
            }
        }
    }
    Frame next;
    next.events.assign(previous.begin() + static_cast<std::ptrdiff_t>(split), previous.end());
    next.events.push_back(reset);
    if (split < previous.size()) {
        previous.erase(previous.begin() + static_cast<std::ptrdiff_t>(split), previous.end());
    }
    MarkChanged(frames_.size() - 1);
    frames_.push_back(std::move(next));
    MarkChanged(frames_.size() - 1);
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

bool Transcript::Decode(std::size_t i) {
    Frame& frame = frames_[i];
    const bool isClosed = closed(i);
    if (!frame.changed && frame.decodedClosed == isClosed) {
        return false;
    }
    frame.row = DecodeFrame(frame.events, isClosed);
    frame.changed = false;
    frame.decodedClosed = isClosed;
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

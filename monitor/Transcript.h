#pragma once

#include "link/BusEvent.h"
#include "monitor/Transaction.h"

#include <deque>
#include <vector>

namespace zv::monitor {

// The bus events cut into frames, each decoded into one Transaction. Add is cheap and decodes
// nothing, so it can take every event as it happens; Decode catches up when the view asks.
//
// A frame starts at each reset. Waits just before a reset go with the new frame when the bus was
// idle before them (a command that begins with a wait); waits right after the last step of a
// frame stay with it. Waits with no frame before them (the start-up pause) are a row of their
// own, unless a reset follows them at once. Frames only grow at the end, and a frame loses
// nothing but waits at its tail, when the next reset shows that they were the next command's.
class Transcript {
public:
    // The oldest frames go once there are more than maxFrames, so a long session stays bounded.
    explicit Transcript(std::size_t maxFrames = 200000) : maxFrames_(maxFrames) {}

    void Add(const BusEvent& event);
    // No more events will come (a trace file has ended): the last frame counts as closed.
    void Close();
    void Clear();

    std::size_t frameCount() const { return frames_.size(); }
    const std::vector<BusEvent>& events(std::size_t i) const { return frames_[i].events; }
    bool closed(std::size_t i) const { return closed_ || i + 1 < frames_.size(); }
    // As of the last Decode(i).
    const Transaction& row(std::size_t i) const { return frames_[i].row; }

    // The first frame that changed since it was last decoded; frameCount() when none did.
    std::size_t firstChanged() const { return firstChanged_; }
    // Decodes frame i again if it changed. True when it did.
    bool Decode(std::size_t i);
    // Decodes every changed frame.
    void DecodeAll();

    // Frames beyond the limit, to drop from the front (the view removes their rows first).
    std::size_t excess() const {
        return frames_.size() > maxFrames_ ? frames_.size() - maxFrames_ : 0;
    }
    void DropFront(std::size_t n);

private:
    struct Frame {
        std::vector<BusEvent> events;
        Transaction row;
        bool changed = true;
        bool decodedClosed = false;
    };
    void StartFrame(const BusEvent& reset);
    void MarkChanged(std::size_t i);

    std::size_t maxFrames_;
    std::deque<Frame> frames_;
    std::size_t firstChanged_ = 0;
    bool closed_ = false;
};

}  // namespace zv::monitor

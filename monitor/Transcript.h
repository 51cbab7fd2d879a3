#pragma once

#include "link/BusEvent.h"
#include "monitor/FrameDecoder.h"

#include <deque>
#include <vector>

namespace zv::monitor {

// The bus events cut into frames, each decoded into one Frame. Add is cheap and decodes nothing,
// so it can take every event as it happens; Decode catches up when the view asks.
//
// A frame starts at each reset. Waits that follow a step at once stay with its frame (a
// command's last wait). Waits after the bus was idle are a frame of their own, a "Wait" row:
// the start-up pause, a page's pause between commands. When a reset follows them at once they
// open that command's frame instead (a command that begins with a wait), and when a step other
// than a reset follows them they were the running command's after all and go back to it.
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
    const Frame& frame(std::size_t i) const { return frames_[i].frame; }

    // The first frame that changed since it was last decoded; frameCount() when none did.
    std::size_t firstChanged() const { return firstChanged_; }
    // Decodes frame i again if it changed. True when it did.
    bool Decode(std::size_t i);
    // Decodes every changed frame.
    void DecodeAll();

    // The frames before this index can no longer change, whatever events come next (a reader
    // that goes frame by frame takes them and drops them).
    std::size_t settled() const;

    // Frames beyond the limit, to drop from the front (the view removes their rows first).
    std::size_t excess() const {
        return frames_.size() > maxFrames_ ? frames_.size() - maxFrames_ : 0;
    }
    void DropFront(std::size_t n);

private:
    struct Slot {
        std::vector<BusEvent> events;
        Frame frame;
        bool changed = true;
        bool decodedClosed = false;
        bool waitsOnly = false;  // nothing but waits so far
    };
    void StartFrame(const BusEvent& first);
    void Append(const BusEvent& event);
    void MarkChanged(std::size_t i);

    std::size_t maxFrames_;
    std::deque<Slot> frames_;
    std::size_t firstChanged_ = 0;
    bool closed_ = false;
};

}  // namespace zv::monitor

#pragma once

#include "monitor/FrameDecoder.h"
#include "monitor/TraceReader.h"
#include "monitor/Transcript.h"

#include <span>
#include <vector>

class QIODevice;

namespace zv::monitor {

// A trace read and decoded frame by frame as it is read: each frame is handed over once no later
// event can change it, then forgotten. Memory holds one block of the file and the frames still
// open (one, or two while waits may yet go back to the frame before), whatever the trace's
// length.
class TraceDecoder {
public:
    // withNotes: each frame's events get their meaning too (StepNote), for `decode --steps`.
    explicit TraceDecoder(QIODevice& in, bool withNotes = false)
        : reader_(in), withNotes_(withNotes) {}

    // Moves to the next frame; false at the end of the trace. What frame(), events() and notes()
    // give stays valid until the next call.
    bool Next();

    const Frame& frame() const { return frame_; }
    std::span<const BusEvent> events() const { return transcript_.events(0); }
    const std::vector<StepNote>& notes() const { return notes_; }

    const TraceReader& reader() const { return reader_; }
    // The frames held in memory now.
    std::size_t held() const { return transcript_.frameCount(); }

private:
    TraceReader reader_;
    Transcript transcript_;
    bool withNotes_;
    bool taken_ = false;
    bool ended_ = false;
    Frame frame_;
    std::vector<StepNote> notes_;
};

}  // namespace zv::monitor

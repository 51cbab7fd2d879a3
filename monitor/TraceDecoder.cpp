/*
 * Feeds read events to the transcript until its front frame settles, then decodes that frame and
 * drops it on the next call.
 */
#include "monitor/TraceDecoder.h"

namespace zv::monitor {

bool TraceDecoder::Next() {
    // Kept until now so events() stays valid between calls.
    if (taken_) {
        transcript_.DropFront(1);
        taken_ = false;
    }
    while (transcript_.settled() == 0) {
        BusEvent event;
        if (ended_ || !reader_.Next(&event)) {
            ended_ = true;
            transcript_.Close();
            if (transcript_.frameCount() == 0) {
                return false;
            }
            break;
        }
        transcript_.Add(event);
    }
    frame_ =
        DecodeFrame(transcript_.events(0), transcript_.closed(0), withNotes_ ? &notes_ : nullptr);
    taken_ = true;
    return true;
}

}  // namespace zv::monitor

#pragma once

#include "link/BusEvent.h"

#include <QString>

#include <functional>
#include <vector>

class QIODevice;

namespace zv::monitor {

// The bus traffic as a waveform: a Value Change Dump (IEEE 1364) at 1 us resolution with two
// one-bit signals, "bus" (the single wire: 1 released high, 0 pulled low) and "pulse" (the
// programming pulse: 1 on). It shows the traffic the tool meant, slot by slot, so that it lines up
// in a waveform viewer with a logic analyser's capture of the rig.
//
// Each step is drawn with the usual standard-speed slot timings (below). A step starts where the
// trace says, or when the slot before it has ended, whichever is later; a wait keeps the wire idle
// for at least the time asked, counted from the end of the slot before it. A reset whose presence
// answer is not known (a trace file does not carry it) shows the presence window as "x". Adapter
// failures put nothing on the wire.
namespace slot {
// Write 1 and read slots: the master pulls low for kShortLowUs, then releases.
inline constexpr long long kShortLowUs = 6;
// Write 0: low for kLongLowUs.
inline constexpr long long kLongLowUs = 60;
// A device answering 0 in a read slot holds the wire until kReadZeroLowUs after the slot began
// (after the master samples at 15 us, well before 60 us).
inline constexpr long long kReadZeroLowUs = 30;
// Every bit slot, recovery included.
inline constexpr long long kBitSlotUs = 70;
// Reset: low for kResetLowUs; a present device waits kPresenceWaitUs after the release, then
// pulls low for kPresenceLowUs; the wire is released for 500 us before the next slot (at least
// 480 us: the presence detect time), so the whole reset takes kResetSlotUs.
inline constexpr long long kResetLowUs = 480;
inline constexpr long long kPresenceWaitUs = 30;
inline constexpr long long kPresenceLowUs = 120;
inline constexpr long long kResetSlotUs = 980;
}  // namespace slot

// Names of the two signals in the dump.
inline constexpr char kBusSignal[] = "bus";
inline constexpr char kPulseSignal[] = "pulse";

// Writes events to out as they come, so a reader that streams a trace can hand them on one by
// one. Writes are checked: once one fails, ok() is false and nothing more is written.
class WaveformWriter {
public:
    // Writes the header at once. version goes into the header ("zv3840 1.1.2").
    WaveformWriter(QIODevice& out, const QString& version);

    void Add(const BusEvent& event);
    // Marks the end of the last slot or wait. False when any write failed.
    bool Finish();

    bool ok() const { return ok_; }
    // The time in us at which the traffic so far ends: the last slot or wait (0 for none).
    long long endUs() const { return end_; }
    // Slots drawn: resets and bit slots (a byte is eight).
    long long slotCount() const { return slots_; }

private:
    void Change(long long at, char signal, char value);
    void Flush();
    void Write(const QByteArray& bytes);
    // One bit slot at the cursor: low for lowUs.
    void BitSlot(long long lowUs);
    void Reset(int presence);
    // The cursor moved up to the event's time, never back.
    void Reach(const BusEvent& event);

    QIODevice& out_;
    bool ok_ = true;
    // Where the next slot may start. Never at 0, where the dump gives the idle levels: a viewer or
    // decoder then sees the first slot's falling edge.
    long long cursor_ = 1;
    long long end_ = 0;
    long long written_ = -1;  // the last "#time" written
    // Values of the time not written yet; 0 for a signal that does not change then.
    struct Pending {
        long long at = 0;
        char bus = 0;
        char pulse = 0;
    } pending_;
    long long slots_ = 0;
    char pulse_ = '0';
};

// What a written waveform holds.
// Gives the next event, or false at the end: a streaming trace reader
// (TraceReader::Next) as well as a sequence in memory.
using EventSource = std::function<bool(BusEvent* event)>;

struct WaveformSummary {
    long long slotCount = 0;
    long long endUs = 0;
};

// The whole sequence to out; false with *error set when a write failed. *summary, when given,
// says what was written.
bool WriteWaveform(const std::vector<BusEvent>& events, QIODevice& out, const QString& version,
                   QString* error, WaveformSummary* summary = nullptr);
bool WriteWaveformFrom(const EventSource& next, QIODevice& out, const QString& version,
                       QString* error, WaveformSummary* summary = nullptr);

// Saves the waveform at path atomically (the old file stays whole until the new one is complete),
// readable by its owner only, as it holds the same traffic as the trace it came from (message
// bytes that decide a key included). False with *error set (why, without the path) when it could
// not be written.
bool SaveWaveform(const std::vector<BusEvent>& events, const QString& path, const QString& version,
                  QString* error, WaveformSummary* summary = nullptr);
// sourceError, when given, says after the last event whether reading the events failed; the old
// file then stays.
bool SaveWaveformFrom(const EventSource& next, const QString& path, const QString& version,
                      QString* error, WaveformSummary* summary = nullptr,
                      const std::function<QString()>& sourceError = {});

}  // namespace zv::monitor

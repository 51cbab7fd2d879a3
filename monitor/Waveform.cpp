#include "monitor/Waveform.h"

#include "io/AtomicSave.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace zv::monitor {

namespace {

// The events of a sequence, one by one.
EventSource EventsOf(const std::vector<BusEvent>& events) {
    return [&events, i = std::size_t{0}](BusEvent* event) mutable {
        if (i == events.size()) {
            return false;
        }
        *event = events[i++];
        return true;
    };
}

}  // namespace

namespace {

// One-character identifiers of the two signals in the dump.
constexpr char kBusId = '!';
constexpr char kPulseId = '"';

long long Microseconds(double ms) {
    return std::llround(ms * 1000.0);
}

}  // namespace

WaveformWriter::WaveformWriter(QIODevice& out, const QString& version) : out_(out) {
    QByteArray header;
    if (!version.isEmpty()) {
        header += "$version " + version.toUtf8() + " $end\n";
    }
    header +=
        "$comment single-wire bus as the tool drove it: bus 1 released, 0 low; "
        "pulse 1 programming pulse on $end\n"
        "$timescale 1us $end\n"
        "$scope module zv3840 $end\n";
    header += QByteArray("$var wire 1 ") + kBusId + ' ' + kBusSignal + " $end\n";
    header += QByteArray("$var wire 1 ") + kPulseId + ' ' + kPulseSignal + " $end\n";
    header +=
        "$upscope $end\n"
        "$enddefinitions $end\n";
    Write(header);
    // The idle levels, written with whatever happens at time 0 as the dump's first values.
    pending_ = {0, '1', '0'};
}

void WaveformWriter::Write(const QByteArray& bytes) {
    if (ok_ && out_.write(bytes) != bytes.size()) {
        ok_ = false;
    }
}

void WaveformWriter::Flush() {
    if (pending_.bus == 0 && pending_.pulse == 0) {
        return;
    }
    QByteArray lines = '#' + QByteArray::number(pending_.at) + '\n';
    const bool first = written_ < 0;
    if (first) {
        lines += "$dumpvars\n";
    }
    if (pending_.bus != 0) {
        lines += pending_.bus;
        lines += kBusId;
        lines += '\n';
    }
    if (pending_.pulse != 0) {
        lines += pending_.pulse;
        lines += kPulseId;
        lines += '\n';
    }
    if (first) {
        lines += "$end\n";
    }
    Write(lines);
    written_ = pending_.at;
    pending_ = {pending_.at, 0, 0};
}

// Changes at one time go out together, the last value of each signal only, so the dump never
// gives a signal two values at once.
void WaveformWriter::Change(long long at, char signal, char value) {
    if (at != pending_.at) {
        Flush();
        pending_.at = at;
    }
    (signal == kBusId ? pending_.bus : pending_.pulse) = value;
}

void WaveformWriter::Reach(const BusEvent& event) {
    cursor_ = std::max(cursor_, Microseconds(event.ms));
}

void WaveformWriter::BitSlot(long long lowUs) {
    Change(cursor_, kBusId, '0');
    Change(cursor_ + lowUs, kBusId, '1');
    cursor_ += slot::kBitSlotUs;
    ++slots_;
}

void WaveformWriter::Reset(int presence) {
    const long long released = cursor_ + slot::kResetLowUs;
    Change(cursor_, kBusId, '0');
    Change(released, kBusId, '1');
    if (presence != 0) {
        // Not known: the presence window is drawn as unknown rather than guessed.
        const long long answer = released + slot::kPresenceWaitUs;
        Change(answer, kBusId, presence > 0 ? '0' : 'x');
        Change(answer + slot::kPresenceLowUs, kBusId, '1');
    }
    cursor_ += slot::kResetSlotUs;
    ++slots_;
}

void WaveformWriter::Add(const BusEvent& event) {
    if (!ok_) {
        return;
    }
    switch (event.op) {
        case BusOp::Reset:
            Reach(event);
            Reset(event.value);
            break;
        case BusOp::Write:
        case BusOp::Read:
            Reach(event);
            // Least significant bit first, as the bus sends a byte.
            for (int bit = 0; bit < 8; ++bit) {
                const bool one = ((event.value >> bit) & 1) != 0;
                BitSlot(one                       ? slot::kShortLowUs
                        : event.op == BusOp::Read ? slot::kReadZeroLowUs
                                                  : slot::kLongLowUs);
            }
            break;
        case BusOp::WriteBit:
            Reach(event);
            BitSlot(event.value != 0 ? slot::kShortLowUs : slot::kLongLowUs);
            break;
        case BusOp::ReadBit:
            Reach(event);
            BitSlot(event.value != 0 ? slot::kShortLowUs : slot::kReadZeroLowUs);
            break;
        case BusOp::Switch: {
            Reach(event);
            const char level = event.value != 0 ? '1' : '0';
            if (level != pulse_) {
                Change(cursor_, kPulseId, level);
                pulse_ = level;
            }
            break;
        }
        case BusOp::Wait:
            // Minimum times: from the end of the slot before, even when the trace put its start
            // earlier.
            Reach(event);
            cursor_ += std::llround(std::max(0.0, event.seconds) * 1e6);
            break;
        case BusOp::Error:
            return;
    }
    end_ = cursor_;
}

bool WaveformWriter::Finish() {
    Flush();
    if (end_ > written_) {
        Write('#' + QByteArray::number(end_) + '\n');
        written_ = end_;
    }
    return ok_;
}

bool WriteWaveformFrom(const EventSource& next, QIODevice& out, const QString& version,
                       QString* error, WaveformSummary* summary) {
    WaveformWriter writer(out, version);
    BusEvent event;
    while (next(&event)) {
        writer.Add(event);
    }
    if (!writer.Finish()) {
        *error = out.errorString();
        return false;
    }
    if (summary != nullptr) {
        *summary = {writer.slotCount(), writer.endUs()};
    }
    return true;
}

bool WriteWaveform(const std::vector<BusEvent>& events, QIODevice& out, const QString& version,
                   QString* error, WaveformSummary* summary) {
    return WriteWaveformFrom(EventsOf(events), out, version, error, summary);
}

bool SaveWaveformFrom(const EventSource& next, const QString& path, const QString& version,
                      QString* error, WaveformSummary* summary,
                      const std::function<QString()>& sourceError) {
    // Private: the traffic holds the key messages, as its trace does. Written as it is made, so a
    // long trace's waveform is never held in memory; the old file stays until the new one is whole.
    std::unique_ptr<io::AtomicFile> file = io::AtomicFile::Begin(path, io::Access::Private, error);
    if (file == nullptr) {
        return false;
    }
    if (!WriteWaveformFrom(next, *file, version, error, summary)) {
        return false;
    }
    if (sourceError && !sourceError().isEmpty()) {
        *error = sourceError();  // a waveform of part of the traffic is no waveform of it
        return false;
    }
    if (const std::optional<QString> failed = file->Commit()) {
        *error = *failed;
        return false;
    }
    return true;
}

bool SaveWaveform(const std::vector<BusEvent>& events, const QString& path, const QString& version,
                  QString* error, WaveformSummary* summary) {
    return SaveWaveformFrom(EventsOf(events), path, version, error, summary);
}

}  // namespace zv::monitor

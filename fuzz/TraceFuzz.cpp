// A trace file opened in the bus monitor: whatever the bytes, reading keeps only well-formed
// events, each of which prints back as the same trace line, and decoding them never fails to
// give one row per frame with one note per event; read frame by frame (decode), the same rows.
#include "fuzz/FuzzSupport.h"
#include "monitor/FrameJson.h"
#include "monitor/RowText.h"
#include "monitor/TraceDecoder.h"
#include "monitor/TraceReader.h"
#include "monitor/Transcript.h"

#include <QBuffer>

#include <cmath>

namespace {

using zv::BusEvent;
using zv::BusOp;

void CheckEvent(const BusEvent& e) {
    const QString line = zv::BusEventLine(e);
    ZV_FUZZ_CHECK(std::isfinite(e.ms) && e.ms >= 0.0, line);
    switch (e.op) {
        case BusOp::Reset:
            ZV_FUZZ_CHECK(e.value == -1, line);
            break;
        case BusOp::Write:
        case BusOp::Read:
            ZV_FUZZ_CHECK(e.value >= 0 && e.value <= 0xFF, line);
            break;
        case BusOp::WriteBit:
        case BusOp::ReadBit:
        case BusOp::Switch:
            ZV_FUZZ_CHECK(e.value == 0 || e.value == 1, line);
            break;
        case BusOp::Wait:
            ZV_FUZZ_CHECK(std::isfinite(e.seconds) && e.seconds >= 0.0, line);
            break;
        case BusOp::Error:
            ZV_FUZZ_CHECK(false, QStringLiteral("a trace file holds no failures: ") + line);
    }
    const std::optional<BusEvent> again = zv::monitor::ParseTraceLine(line);
    ZV_FUZZ_CHECK(again.has_value(), line);
    ZV_FUZZ_CHECK(again->op == e.op && again->value == e.value && zv::BusEventLine(*again) == line,
                  line);
}

void CheckBytes(QByteArray bytes) {
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const zv::monitor::TraceContents contents = zv::monitor::ReadTrace(in);
    ZV_FUZZ_CHECK(contents.problems.size() <= 21, contents.problems.join(u'|'));
    zv::monitor::Transcript transcript;
    for (const BusEvent& e : contents.events) {
        CheckEvent(e);
        transcript.Add(e);
    }
    transcript.Close();
    transcript.DecodeAll();
    QBuffer again(&bytes);
    again.open(QIODevice::ReadOnly);
    zv::monitor::TraceDecoder decoder(again, true);
    std::size_t events = 0;
    for (std::size_t i = 0; i < transcript.frameCount(); ++i) {
        const std::vector<BusEvent>& frame = transcript.events(i);
        ZV_FUZZ_CHECK(!frame.empty(), QStringLiteral("frame %1 is empty").arg(i));
        events += frame.size();
        std::vector<zv::monitor::StepNote> notes;
        const zv::monitor::Frame row = zv::monitor::DecodeFrame(frame, true, &notes);
        const QString line = zv::monitor::RowLine(row);
        ZV_FUZZ_CHECK(notes.size() == frame.size(), line);
        ZV_FUZZ_CHECK(row.durationMs >= 0.0 && !row.inProgress, line);
        // Decoding with and without the notes gives the same row.
        ZV_FUZZ_CHECK(zv::monitor::RowLine(transcript.frame(i)) == line, line);
        ZV_FUZZ_CHECK(!zv::monitor::CsvRecord(zv::monitor::RowTexts(row)).contains(u'\n'), line);
        ZV_FUZZ_CHECK(zv::monitor::StepLines(frame, notes, row).size() ==
                          static_cast<qsizetype>(frame.size()),
                      line);
        ZV_FUZZ_CHECK(!zv::monitor::FrameJson(row).isEmpty(), line);
        // Frame by frame, as `zv3840 decode` reads, the same frames with the same events.
        ZV_FUZZ_CHECK(decoder.Next(), QStringLiteral("decode ended before frame %1").arg(i));
        ZV_FUZZ_CHECK(decoder.events().size() == frame.size() &&
                          zv::monitor::RowLine(decoder.frame()) == line,
                      line);
        ZV_FUZZ_CHECK(decoder.held() <= 3, line);
    }
    ZV_FUZZ_CHECK(!decoder.Next(), QStringLiteral("decode found more frames"));
    ZV_FUZZ_CHECK(events == contents.events.size(), QStringLiteral("events lost in the frames"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckBytes(zv::fuzz::Bytes(data, size));
    return 0;
}

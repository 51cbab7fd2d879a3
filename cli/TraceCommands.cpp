// The trace command: decode, which reads a --trace file (or standard input) and prints its frames
// as the bus monitor shows them, or (--vcd) writes its traffic as a waveform. Both read the trace
// as they go, so a log of any length takes the same small memory; neither touches a bus.
#include "cli/Command.h"

#include "cli/Cli.h"
#include "files/DataFiles.h"
#include "io/Paths.h"
#include "link/Messages.h"
#include "monitor/FrameJson.h"
#include "monitor/RowText.h"
#include "monitor/TraceDecoder.h"
#include "monitor/TraceReader.h"
#include "monitor/Waveform.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace zv::cli {

namespace {

// Each frame is printed as it comes (--json: as data, one "frame" record a line); the run's
// "result" record tells how it ended.
class DecodeJob final : public Job {
public:
    DecodeJob(QString path, bool steps) : path_(std::move(path)), steps_(steps) {}

    Result Run(JobContext& context) override {
        Result result;
        QFile file;
        QString error;
        if (!monitor::OpenTraceFile(path_, &file, &error)) {
            context.messages.Inform(error);
            result.status = kUsage;
            return result;
        }
        QTextStream& out = *context.out;
        monitor::TraceDecoder decoder(file, steps_);
        qint64 frames = 0;
        qint64 failed = 0;
        QString text;
        const QString name = path_ == QLatin1String("-") ? QStringLiteral("standard input") : path_;
        while (decoder.Next()) {
            if (context.stop != nullptr && *context.stop != 0) {
                out.flush();
                context.messages.Inform(
                    QStringLiteral("stopped after %1 frames of %2").arg(frames).arg(name));
                result.status = kInterrupted;
                result.fields[QStringLiteral("file")] = path_;
                result.fields[QStringLiteral("frames")] = frames;
                result.fields[QStringLiteral("failed_frames")] = failed;
                return result;
            }
            const monitor::Frame& frame = decoder.frame();
            ++frames;
            failed += frame.failed() ? 1 : 0;
            if (context.json) {
                QJsonObject record = monitor::FrameJson(frame);
                record[QStringLiteral("record")] = QStringLiteral("frame");
                record[QStringLiteral("frame")] = frames;
                if (steps_) {
                    record[QStringLiteral("steps")] =
                        monitor::StepsJson(decoder.events(), decoder.notes(), frame);
                }
                out << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))
                    << '\n';
                continue;
            }
            text.resize(0);  // keeps its room for the next frame
            monitor::AppendRowLine(text, frame);
            if (steps_) {
                monitor::AppendStepLines(text, decoder.events(), decoder.notes(), frame);
            }
            out << text;
        }
        out.flush();
        const QStringList problems = decoder.reader().problems();
        if (!problems.isEmpty()) {
            context.messages.Inform(
                QStringLiteral("%1: lines left out, not trace lines:\n").arg(name) +
                problems.join(QLatin1Char('\n')));
        }
        if (!decoder.reader().error().isEmpty()) {
            context.messages.Inform(
                QStringLiteral("cannot read %1: %2").arg(name, decoder.reader().error()));
            result.status = kUsage;
        }
        result.fields[QStringLiteral("file")] = path_;
        result.fields[QStringLiteral("frames")] = frames;
        result.fields[QStringLiteral("failed_frames")] = failed;
        result.fields[QStringLiteral("lines_left_out")] = QJsonArray::fromStringList(problems);
        return result;
    }

private:
    QString path_;
    bool steps_;
};

// "decode --vcd OUT TRACE": the trace's traffic as a waveform file (monitor/Waveform.h).
class WaveformJob final : public Job {
public:
    WaveformJob(QString trace, QString vcd) : trace_(std::move(trace)), vcd_(std::move(vcd)) {}

    Result Run(JobContext& context) override {
        Result result;
        QFile file;
        QString error;
        if (!monitor::OpenTraceFile(trace_, &file, &error)) {
            context.messages.Inform(error);
            result.status = kUsage;
            return result;
        }
        // Event by event from the trace to the waveform: a trace of any length in little memory.
        monitor::TraceReader reader(file);
        const QString version = QCoreApplication::applicationName() + QLatin1Char(' ') +
                                QCoreApplication::applicationVersion();
        monitor::WaveformSummary summary;
        const bool saved = monitor::SaveWaveformFrom(
            [&reader](BusEvent* event) { return reader.Next(event); }, vcd_, version.trimmed(),
            &error, &summary,
            [&reader, this] {
                return reader.error().isEmpty()
                           ? QString()
                           : QStringLiteral("cannot read %1: %2").arg(trace_, reader.error());
            });
        if (const QStringList problems = reader.problems(); !problems.isEmpty()) {
            context.messages.Inform(
                QStringLiteral("%1: lines left out, not trace lines:\n").arg(trace_) +
                problems.join(QLatin1Char('\n')));
        }
        if (!saved) {
            context.messages.Inform(QStringLiteral("Cannot write %1: %2").arg(vcd_, error));
            result.status = kUsage;
            return result;
        }
        result.lines << QStringLiteral("saved %1: %2 slots, %3 us")
                            .arg(vcd_)
                            .arg(summary.slotCount)
                            .arg(summary.endUs);
        result.fields[QStringLiteral("trace")] = trace_;
        result.fields[QStringLiteral("vcd")] = vcd_;
        result.fields[QStringLiteral("slots")] = summary.slotCount;
        result.fields[QStringLiteral("duration_us")] = summary.endUs;
        return result;
    }

private:
    QString trace_;
    QString vcd_;
};

// --vcd OUT: OUT may not be the trace, and an existing OUT is replaced only with --yes.
std::unique_ptr<Job> PrepareWaveform(const QString& trace, const QString& vcd,
                                     const CommandArgs& args, Failure* failure) {
    if (vcd.isEmpty()) {
        return Refuse(failure, QStringLiteral("--vcd needs a file name"));
    }
    if (args.flags.contains(QStringLiteral("steps"))) {
        return Refuse(failure, QStringLiteral("--steps and --vcd exclude each other"));
    }
    if (io::SameFile(trace, vcd)) {
        return Refuse(failure, QStringLiteral("--vcd names the trace file itself"));
    }
    if (io::Exists(vcd) && !args.yes) {
        return Refuse(
            failure,
            QStringLiteral("%1 %2 (add --yes to overwrite it)").arg(kOverwriteQuestion, vcd));
    }
    return Make<WaveformJob>(trace, vcd);
}

std::unique_ptr<Job> PrepareDecode(const CommandArgs& args, Failure* failure) {
    if (args.values.contains(QStringLiteral("vcd"))) {
        return PrepareWaveform(args.words[0], args.values.value(QStringLiteral("vcd")), args,
                               failure);
    }
    return Make<DecodeJob>(args.words[0], args.flags.contains(QStringLiteral("steps")));
}

}  // namespace

std::vector<CommandEntry> TraceCommands() {
    return {
        {
            .name = QStringLiteral("decode"),
            .usage = QStringLiteral("TRACE|- [--steps | --vcd OUT.vcd]"),
            .words = 1,
            .summary = QStringLiteral(
                "decodes a --trace file (-: standard input) frame by frame, one line\n"
                "      per frame (--steps: its events too; --json: the frames as data);\n"
                "      --vcd writes the bus line as a waveform file instead"),
            .reach = Reach::None,
            .valueOptions = {QStringLiteral("vcd")},
            .flagOptions = {QStringLiteral("steps")},
            .prepare = PrepareDecode,
        },
    };
}

}  // namespace zv::cli

// The trace command: decode, which reads a --trace file (or standard input) and prints its frames
// as the bus monitor shows them, or (--vcd) writes its traffic as a waveform. Both read the trace
// as they go, so a log of any length takes the same small memory; neither touches a bus.
#include "cli/Command.h"

#include "cli/Cli.h"
#include "io/Paths.h"
#include "messages/Messages.h"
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

// The trace as messages name it.
QString TraceName(const QString& path) {
    return path == QLatin1String("-") ? QStringLiteral("standard input") : path;
}

// Opens the trace to read; false, with its message shown and the failure in result, when it
// cannot be read.
bool OpenTrace(const QString& path, QFile* file, JobContext& context, Result& result) {
    QString error;
    if (monitor::OpenTraceFile(path, file, &error)) {
        return true;
    }
    context.messages.Inform(error);
    result.Fail(kUsage, {code::kBadInput, error, {}, std::nullopt});
    return false;
}

// Names the lines of the trace that were left out, not being trace lines; they are in the
// record too.
void LeftOut(const QString& name, const QStringList& problems, JobContext& context,
             Result& result) {
    if (!problems.isEmpty()) {
        context.messages.Inform(QStringLiteral("%1: lines left out, not trace lines:\n").arg(name) +
                                problems.join(QLatin1Char('\n')));
    }
    result.fields[QStringLiteral("lines_left_out")] = QJsonArray::fromStringList(problems);
}

bool Stopped(const JobContext& context) {
    return context.stop != nullptr && *context.stop != 0;
}

// Each frame is printed as it comes (--json: as data, one "frame" record a line); the run's
// "result" record tells how it ended.
class DecodeJob final : public Job {
public:
    DecodeJob(QString path, bool steps) : path_(std::move(path)), steps_(steps) {}

    QJsonObject Fields() const override { return {{QStringLiteral("file"), path_}}; }

    Result Run(JobContext& context) override {
        Result result;
        QFile file;
        if (!OpenTrace(path_, &file, context, result)) {
            return result;
        }
        QTextStream& out = *context.out;
        monitor::TraceDecoder decoder(file, steps_);
        qint64 frames = 0;
        qint64 failed = 0;
        QString text;
        const QString name = TraceName(path_);
        const auto counted = [&] {
            result.fields[QStringLiteral("frames")] = frames;
            result.fields[QStringLiteral("failed_frames")] = failed;
        };
        while (decoder.Next()) {
            if (Stopped(context)) {
                out.flush();
                const QString message =
                    QStringLiteral("stopped after %1 frames of %2").arg(frames).arg(name);
                context.messages.Inform(message);
                result.Fail(kInterrupted, {code::kInterrupted, message, {}, std::nullopt});
                counted();
                LeftOut(name, decoder.reader().problems(), context, result);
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
        counted();
        LeftOut(name, decoder.reader().problems(), context, result);
        if (!decoder.reader().error().isEmpty()) {
            const QString message =
                QStringLiteral("cannot read %1: %2").arg(name, decoder.reader().error());
            context.messages.Inform(message);
            result.Fail(kUsage, {code::kBadInput, message, {}, std::nullopt});
        }
        return result;
    }

private:
    QString path_;
    bool steps_;
};

// "decode --vcd OUT TRACE": the trace's traffic as a waveform file (monitor/Waveform.h). A stop
// or a trace that fails to read leaves OUT as it was: a waveform of part of the traffic is none.
class WaveformJob final : public Job {
public:
    WaveformJob(QString trace, QString vcd) : trace_(std::move(trace)), vcd_(std::move(vcd)) {}

    QJsonObject Fields() const override {
        return {{QStringLiteral("file"), trace_}, {QStringLiteral("vcd"), vcd_}};
    }

    Result Run(JobContext& context) override {
        Result result;
        QFile file;
        if (!OpenTrace(trace_, &file, context, result)) {
            return result;
        }
        // Event by event from the trace to the waveform: a trace of any length in little memory.
        monitor::TraceReader reader(file);
        const QString version = QCoreApplication::applicationName() + QLatin1Char(' ') +
                                QCoreApplication::applicationVersion();
        monitor::WaveformSummary summary;
        bool stopped = false;
        QString error;
        const bool saved = monitor::SaveWaveformFrom(
            [&](BusEvent* event) {
                stopped = Stopped(context);
                return !stopped && reader.Next(event);
            },
            vcd_, version.trimmed(), &error, &summary,
            [&] {
                return stopped ? QStringLiteral("stopped by a signal")
                       : reader.error().isEmpty()
                           ? QString()
                           : QStringLiteral("cannot read %1: %2").arg(trace_, reader.error());
            });
        LeftOut(trace_, reader.problems(), context, result);
        if (!saved) {
            const QString message = QStringLiteral("Cannot write %1: %2").arg(vcd_, error);
            context.messages.Inform(message);
            if (stopped) {
                result.Fail(kInterrupted, {code::kInterrupted, message, {}, std::nullopt});
            } else {
                const bool unread = !reader.error().isEmpty();
                result.Fail(
                    kUsage,
                    {unread ? code::kBadInput : code::kFileError, message, {}, std::nullopt});
            }
            return result;
        }
        result.lines << QStringLiteral("saved %1: %2 slots, %3 us")
                            .arg(vcd_)
                            .arg(summary.slotCount)
                            .arg(summary.endUs);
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
        failure->code = code::kBadInput;  // as save refuses to lose a file
        return Refuse(failure, OverwriteRefusal(vcd));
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
            // The trace and what decoding it gave; the waveform's (--vcd): null without it, as
            // frames and failed_frames are with it.
            .fields = {QStringLiteral("file"), QStringLiteral("frames"),
                       QStringLiteral("failed_frames"), QStringLiteral("lines_left_out"),
                       QStringLiteral("vcd"), QStringLiteral("slots"),
                       QStringLiteral("duration_us")},
            .prepare = PrepareDecode,
        },
    };
}

}  // namespace zv::cli

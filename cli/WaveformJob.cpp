/*
 * Builds the job behind a waveform export. PrepareWaveform checks the output name against the
 * flags and the file system and returns a job, or nullptr with *error set. The job's Run then
 * opens the trace, streams its events one by one through a TraceReader into SaveWaveformFrom, and
 * reports the slot count and duration. The checks only look at files; writing starts in Run.
 */
#include "cli/WaveformJob.h"

#include "files/DataFiles.h"
#include "io/Paths.h"
#include "link/Messages.h"
#include "monitor/TraceReader.h"
#include "monitor/Waveform.h"
#include "stack/CommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace zv::cli {

namespace {

class WaveformJob final : public Job {
public:
    WaveformJob(QString trace, QString vcd) : trace_(std::move(trace)), vcd_(std::move(vcd)) {}

    Result Run(JobContext& context) override {
        Result result;
        QFile file;
        QString error;
        // A trace that cannot be opened ends the run with kUsage before the output file is
        // touched; the opener's own message is shown as it is.
        if (!monitor::OpenTraceFile(trace_, &file, &error)) {
            context.messages.Inform(error);
            result.status = kUsage;
            return result;
        }
        // Event by event from the trace to the waveform: a trace of any length in little memory.
        monitor::TraceReader reader(file);
        // Trimmed so that an empty version leaves no trailing space: "zv3840" with no version
        // gives "zv3840 ", which trims to "zv3840".
        const QString version = QCoreApplication::applicationName() + QLatin1Char(' ') +
                                QCoreApplication::applicationVersion();
        monitor::WaveformSummary summary;
        // The first callback hands over one event per call until the reader has none left. The
        // second returns an empty string when the reader had no error, else a message naming the
        // trace.
        const bool saved = monitor::SaveWaveformFrom(
            [&reader](BusEvent* event) { return reader.Next(event); }, vcd_, version.trimmed(),
            &error, &summary,
            [&reader, this] {
                return reader.error().isEmpty()
                           ? QString()
                           : QStringLiteral("cannot read %1: %2").arg(trace_, reader.error());
            });
        // Skipped lines are reported whether or not the save succeeded, and before its outcome is
        // shown.
        if (const QStringList problems = reader.problems(); !problems.isEmpty()) {
            context.messages.Inform(
                QStringLiteral("%1: lines left out, not trace lines:\n").arg(trace_) +
                problems.join(QLatin1Char('\n')));
        }
        // A failed save shows the error SaveWaveformFrom set and returns with kUsage and none of
        // the fields below.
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

}  // namespace

std::unique_ptr<Job> PrepareWaveform(const QString& trace, const QString& vcd,
                                     const CommandArgs& args, QString* error) {
    // The checks run in this order and the first refusal wins: with --steps given and the output
    // naming the trace, the --steps message is the one returned.
    if (vcd.isEmpty()) {
        *error = QStringLiteral("--vcd needs a file name");
        return nullptr;
    }
    if (args.flags.contains(QStringLiteral("steps"))) {
        *error = QStringLiteral("--steps and --vcd exclude each other");
        return nullptr;
    }
    if (io::SameFile(trace, vcd)) {
        *error = QStringLiteral("--vcd names the trace file itself");
        return nullptr;
    }
    // An existing output is refused without --yes; the message joins kOverwriteQuestion and the
    // path.
    if (io::Exists(vcd) && !args.yes) {
        *error = QStringLiteral("%1 %2 (add --yes to overwrite it)").arg(kOverwriteQuestion, vcd);
        return nullptr;
    }
    return std::make_unique<WaveformJob>(trace, vcd);
}

}  // namespace zv::cli

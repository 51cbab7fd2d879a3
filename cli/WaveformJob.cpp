#include "cli/WaveformJob.h"

#include "files/DataFiles.h"
#include "io/Paths.h"
#include "link/Messages.h"
#include "monitor/TraceReader.h"
#include "monitor/Waveform.h"
#include "stack/CommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zv::cli {

namespace {

class WaveformJob final : public Job {
public:
    WaveformJob(QString trace, QString vcd) : trace_(std::move(trace)), vcd_(std::move(vcd)) {}

    Result Run(JobContext& context) override {
        Result result;
        monitor::TraceContents contents;
        QString error;
        if (!monitor::ReadTraceFile(trace_, &contents, &error)) {
            context.messages.Inform(error);
            result.status = kUsage;
            return result;
        }
        if (!contents.problems.isEmpty()) {
            context.messages.Inform(
                QStringLiteral("%1: lines left out, not trace lines:\n").arg(trace_) +
                contents.problems.join(QLatin1Char('\n')));
        }
        const QString version = QCoreApplication::applicationName() + QLatin1Char(' ') +
                                QCoreApplication::applicationVersion();
        monitor::WaveformSummary summary;
        if (!monitor::SaveWaveform(contents.events, vcd_, version.trimmed(), &error, &summary)) {
            context.messages.Inform(QStringLiteral("Cannot write %1: %2").arg(vcd_, error));
            result.status = kUsage;
            return result;
        }
        result.lines << QStringLiteral("saved %1: %2 slots, %3 us")
                            .arg(vcd_)
                            .arg(summary.slotCount)
                            .arg(summary.endUs);
        QJsonObject record;
        record[QStringLiteral("trace")] = trace_;
        record[QStringLiteral("vcd")] = vcd_;
        record[QStringLiteral("slots")] = summary.slotCount;
        record[QStringLiteral("duration_us")] = summary.endUs;
        result.records << record;
        return result;
    }

private:
    QString trace_;
    QString vcd_;
};

}  // namespace

std::unique_ptr<Job> PrepareWaveform(const QString& trace, const QString& vcd,
                                     const CommandArgs& args, QString* error) {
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
    if (io::Exists(vcd) && !args.yes) {
        *error = QStringLiteral("%1 %2 (add --yes to overwrite it)").arg(kOverwriteQuestion, vcd);
        return nullptr;
    }
    return std::make_unique<WaveformJob>(trace, vcd);
}

}  // namespace zv::cli

#include "cli/Runner.h"

#include "cli/DeviceIds.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "ops/RomOps.h"
#include "stack/AdapterChoice.h"
#include "stack/AdapterTable.h"
#include "stack/BusStack.h"
#include "stack/TraceFile.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace zv::cli {

namespace {

const QString kProgram = QStringLiteral("zv3840");

// After "CRC did not match for ROM ID.": with Skip ROM every device answers at once.
const QString kSeveralAnswering = QStringLiteral(
    "More than one device may be answering: list them with \"zv3840 search\", then name one "
    "with --device ROMID (or use --all-devices).");

const QString kStoppedMessage = QStringLiteral(
    "Stopped by a signal before the command ended; the programming pulse is off. A byte being "
    "programmed may not have been verified.");

// Shows a bulk write's progress on a terminal; nothing when standard error is not one.
class ProgressBar final : public OpObserver {
public:
    ProgressBar(QTextStream& err, bool on) : err_(err), on_(on) {}

    void Progress(int done, int total) override {
        if (!on_ || total <= 0) {
            return;
        }
        constexpr int kWidth = 40;
        const int filled = std::clamp(done * kWidth / total, 0, kWidth);
        err_ << '\r' << '[' << QString(filled, QLatin1Char('#'))
             << QString(kWidth - filled, QLatin1Char('.')) << "] " << done << '/' << total;
        err_.flush();
        drawn_ = true;
    }
    void ProgressEnded() override {
        if (drawn_) {
            err_ << Qt::endl;
            drawn_ = false;
        }
    }

private:
    QTextStream& err_;
    bool on_;
    bool drawn_ = false;
};

// The fallback code of a failure the job did not name.
QString CodeOfStatus(int status) {
    switch (status) {
        case kUsage:
            return code::kUsage;
        case kAdapterFault:
            return code::kAdapterError;
        case kInterrupted:
            return code::kInterrupted;
        default:
            return code::kDeviceSaidNo;
    }
}

// The failure of a run that did not end: stopped by a signal, or the adapter's fault with the
// last message shown.
Failure StoppedFailure(int status, const QString& lastMessage) {
    return {CodeOfStatus(status),
            status == kInterrupted ? kStoppedMessage : lastMessage,
            {},
            std::nullopt};
}

// A result that failed without naming its failure gets the last message shown.
void NameFailure(Result& result, const JobContext& context) {
    if (result.status != kDone && !result.error) {
        result.error =
            Failure{CodeOfStatus(result.status), context.LastMessage(), {}, std::nullopt};
    }
}

// The messages shown from now on.
std::function<QStringList()> ShownFromNow(const TerminalMessages& messages) {
    const qsizetype first = messages.texts().size();
    return [&messages, first] { return messages.texts().mid(first); };
}

}  // namespace

// Stops the run at a wait once the stop flag is set (Ctrl-C): before the wait, or after it, so a
// wait is never cut short; a hold (the programming pulse) runs to its end. The runner then
// switches the programming pulse off once more, in case the stop came inside a pulse.
class StoppableClock final : public Clock {
public:
    StoppableClock(Clock& inner, const volatile std::sig_atomic_t* stop)
        : inner_(inner), stop_(stop) {}

    double Now() const override { return inner_.Now(); }
    void Wait(double seconds) override {
        Check();
        inner_.Wait(seconds);
        Check();
    }
    // The programming pulse's hold is never cut: the bus switches the pulse off after it.
    void Hold(double seconds) override { inner_.Hold(seconds); }
    bool stopped() const { return stop_ != nullptr && *stop_ != 0; }

private:
    void Check() const {
        if (stopped()) {
            throw WaitAborted();
        }
    }

    Clock& inner_;
    const volatile std::sig_atomic_t* stop_;
};

QString AdapterName(const Options& options) {
    if (options.adapter.isEmpty()) {
        return {};
    }
    const AdapterRow* row = FindAdapter(options.adapter);
    return row != nullptr && row->takesSetting
               ? options.adapter + QLatin1Char(':') + options.adapterSetting
               : options.adapter;
}

Runner::Runner(Environment& env, const CommandEntry& entry, const Options& options,
               const DeviceChoice& devices, bool yes, Output& output)
    : env_(env),
      entry_(entry),
      options_(options),
      devices_(devices),
      yes_(yes),
      output_(output),
      messages_(*env.err, yes) {}

Runner::~Runner() = default;

int Runner::RunFailure(int status, const Failure& failure) {
    output_.PrintFailure(status, failure, std::nullopt);
    return status;
}

int Runner::Stopped(BusStack& stack) {
    if (!clock_->stopped()) {
        return kAdapterFault;
    }
    // The stop may have come inside a programming pulse: never leave the voltage on.
    stack.bus().SwitchOff();
    *env_.err << kProgram << ": stopped; the programming pulse is off. A byte being programmed "
              << "may not have been verified." << Qt::endl;
    return kInterrupted;
}

void Runner::NotReached(const std::vector<RomId>& ids, int status, const QString& why) {
    for (const RomId& id : ids) {
        output_.PrintFailure(status, {code::kNotReached, why, {}, std::nullopt}, id);
    }
}

std::optional<std::vector<RomId>> Runner::Targets(BusStack& stack, int* status) {
    Link& link = stack.link();
    if (devices_.device) {
        link.SetMode(AddressingMode::MultipleDevices);
        return std::vector<RomId>{*devices_.device};
    }
    if (!devices_.allDevices && !entry_.writes) {
        link.SetMode(AddressingMode::SingleDevice);  // reads keep Skip ROM, as the window starts
        return std::vector<RomId>{};
    }
    std::vector<RomId> found;
    const bool ran = stack.session().Run([&] {
        // A write without --device: a second device found is enough to refuse.
        found = devices_.allDevices ? SearchBus(link) : SearchBus(link, 2);
    });
    if (!ran) {
        *status = Stopped(stack);
        RunFailure(*status,
                   StoppedFailure(*status, messages_.texts().value(messages_.texts().size() - 1)));
        return std::nullopt;
    }
    link.SetMode(AddressingMode::MultipleDevices);
    if (devices_.allDevices) {
        std::optional<Failure> unexpected;
        if (devices_.expectCount && static_cast<int>(found.size()) != *devices_.expectCount) {
            unexpected = Failure{code::kUnexpectedCount,
                                 QStringLiteral("The search found %1 device(s), %2 expected: "
                                                "nothing was written.")
                                     .arg(found.size())
                                     .arg(*devices_.expectCount),
                                 {},
                                 std::nullopt};
        } else if (devices_.expectedIds) {
            const IdSetDifference difference = CompareIdSets(*devices_.expectedIds, found);
            if (!difference.empty()) {
                QStringList parts;
                if (!difference.missing.empty()) {
                    parts << QStringLiteral("missing %1").arg(IdList(difference.missing));
                }
                if (!difference.extra.empty()) {
                    parts << QStringLiteral("not expected %1").arg(IdList(difference.extra));
                }
                unexpected =
                    Failure{code::kUnexpectedIds,
                            QStringLiteral("The devices found are not those expected (%1): "
                                           "nothing was written.")
                                .arg(parts.join(QStringLiteral("; "))),
                            {},
                            std::nullopt};
            }
        }
        if (unexpected) {
            messages_.Inform(unexpected->message);
            *status = kDeviceSaidNo;
            if (found.empty()) {
                RunFailure(*status, *unexpected);
            }
            for (const RomId& id : found) {
                output_.PrintFailure(*status, *unexpected, id);
            }
            return std::nullopt;
        }
        if (found.empty()) {
            const QString text = QStringLiteral("No device found.");
            messages_.Inform(text);
            *status = RunFailure(kDeviceSaidNo, {code::kNoDevice, text, {}, std::nullopt});
            return std::nullopt;
        }
        return found;
    }
    if (found.size() == 1) {
        // From here on it is addressed by its ID: a device added meanwhile is not written.
        return found;
    }
    Failure failure{code::kNoDevice,
                    QStringLiteral("No device answered the search: nothing else was sent."),
                    {},
                    std::nullopt};
    if (!found.empty()) {
        failure.code = code::kSeveralDevices;
        failure.message =
            QStringLiteral(
                "%1 writes to one device, but the search found more than one (%2, and maybe "
                "more): nothing else was sent. Name the device with --device ROMID, or write "
                "to every device with --all-devices.")
                .arg(entry_.name, IdList(found));
    }
    messages_.Inform(failure.message);
    *status = RunFailure(kUsage, failure);
    return std::nullopt;
}

bool Runner::ForEveryDevice(Job& job, const std::vector<RomId>& targets) {
    std::vector<std::optional<Failure>> failures;
    bool refused = false;
    for (const RomId& id : targets) {
        failures.push_back(job.ForDevice(id));
        refused = refused || failures.back().has_value();
    }
    if (!refused) {
        return true;
    }
    const Failure others{code::kNotReached,
                         QStringLiteral("Nothing was done on any device: another device's data "
                                        "file is missing or wrong."),
                         {},
                         std::nullopt};
    for (std::size_t n = 0; n < targets.size(); ++n) {
        if (failures[n]) {
            messages_.Inform(failures[n]->message);
        }
    }
    for (std::size_t n = 0; n < targets.size(); ++n) {
        output_.PrintFailure(kUsage, failures[n] ? *failures[n] : others, targets[n]);
    }
    return false;
}

int Runner::RunOnDevice(Job& job, BusStack& stack, std::optional<RomId> id) {
    ProgressBar progress(*env_.err, env_.errIsTerminal);
    Result result;
    OpTarget target = stack.target();
    JobContext context{&target, progress, messages_, yes_};
    context.romId = id;
    context.partial = &result;
    context.shown = ShownFromNow(messages_);
    context.report = [&](const QString& line, const QString& kind, const QJsonObject& fields,
                         const std::optional<Failure>& failure) {
        output_.Report(line, kind, fields, failure, context.romId);
    };
    const bool ran = stack.session().Run([&] {
        if (!context.romId && entry_.reach == Reach::Device &&
            (output_.json() || job.NeedsRomId())) {
            // The single device names itself in the record (and in its own file names).
            context.romId = ReadDeviceId(target);
            if (!context.romId) {
                messages_.Inform(kSeveralAnswering);
                if (job.NeedsRomId()) {
                    result.Fail(kDeviceSaidNo, {code::kRomIdUnknown,
                                                QStringLiteral("CRC did not match for ROM ID.") +
                                                    QLatin1Char(' ') + kSeveralAnswering,
                                                {},
                                                std::nullopt});
                    return;
                }
            } else if (job.NeedsRomId()) {
                if (const std::optional<Failure> refused = job.ForDevice(*context.romId)) {
                    messages_.Inform(refused->message);
                    result.Fail(kUsage, *refused);
                    return;
                }
            }
        }
        result = job.Run(context);
    });
    if (!ran) {
        const int status = Stopped(stack);
        result.status = status;
        result.error = StoppedFailure(status, context.LastMessage());
    }
    NameFailure(result, context);
    if (const std::optional<QString> problem = job.Finish(context.romId, result)) {
        // The key is on the device and in this record; the log of keys lacks it.
        messages_.Inform(*problem);
        result.status = kNotRecorded;
        result.error = Failure{code::kNotRecorded, *problem, {}, std::nullopt};
    }
    output_.Print(result, context.romId);
    return result.status;
}

int Runner::RunAlone(Job& job) {
    OpObserver none;
    JobContext context{nullptr, none, messages_, yes_};
    context.out = env_.out;
    context.json = output_.json();
    context.stop = env_.stop;
    context.shown = ShownFromNow(messages_);
    Result result = job.Run(context);
    NameFailure(result, context);
    output_.Print(result, std::nullopt);
    return result.status;
}

int Runner::Run(Job& job) {
    // The state file is loaded before the trace is opened, so a trace can never truncate it.
    std::unique_ptr<AdapterChoice> adapters =
        env_.adapters ? env_.adapters(options_) : std::make_unique<AdapterChoice>(options_);
    QFile trace;
    if (QString text;
        !options_.traceFile.isEmpty() && !OpenTraceFile(options_.traceFile, &trace, &text)) {
        *env_.err << kProgram << ": " << text << Qt::endl;
        return RunFailure(kUsage, {code::kFileError, text, {}, std::nullopt});
    }
    std::unique_ptr<SleepClock> ownClock;
    Clock* clock = env_.clock;
    if (clock == nullptr) {
        ownClock = std::make_unique<SleepClock>();
        clock = ownClock.get();
    }
    clock_ = std::make_unique<StoppableClock>(*clock, env_.stop);
    BusStack stack(*clock_, messages_, std::move(adapters), trace.isOpen() ? &trace : nullptr);
    if (Trace* log = stack.bus().trace()) {
        // Once, with the window's text; the command goes on without its log.
        log->SetFailureHandler([this](const QString& text) { messages_.Inform(text); });
    }
    // The trace is written by a writer of its own: the run ends when its log is on disk.
    struct WrittenOut {
        Bus& bus;
        ~WrittenOut() {
            if (Trace* log = bus.trace()) {
                log->Flush();
            }
        }
    } writtenOut{stack.bus()};
    QString problem;
    if (!stack.OpenAdapter(&problem)) {
        // The window's USB error says nothing of what the user gave; the problem does.
        const QString text = problem.isEmpty() ? kUsbError : problem;
        *env_.err << kProgram << ": " << text << Qt::endl;
        return RunFailure(kAdapterFault, {code::kNoAdapter, text, {}, std::nullopt});
    }

    int status = kDone;
    const std::optional<std::vector<RomId>> targets = Targets(stack, &status);
    if (!targets) {
        return status;
    }
    if (!ForEveryDevice(job, *targets)) {
        return kUsage;
    }
    if (targets->empty()) {
        return RunOnDevice(job, stack, std::nullopt);
    }
    for (std::size_t n = 0; n < targets->size(); ++n) {
        const RomId& id = (*targets)[n];
        stack.link().SetSelectedRomId(id);
        const int one = RunOnDevice(job, stack, id);
        if (one == kAdapterFault || one == kInterrupted || one == kNotRecorded) {
            // The adapter is gone, the user stopped or a key went unrecorded: no next device.
            const QString why =
                QStringLiteral("Not reached: the run stopped at device %1 (%2).")
                    .arg(RomIdDigits(id), one == kInterrupted ? QStringLiteral("a signal")
                                          : one == kAdapterFault
                                              ? QStringLiteral("adapter error")
                                              : QStringLiteral("keys-out failed"));
            NotReached(std::vector<RomId>(targets->begin() + static_cast<std::ptrdiff_t>(n) + 1,
                                          targets->end()),
                       one, why);
            return one;
        }
        status = std::max(status, one);
    }
    return status;
}

}  // namespace zv::cli

#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/TerminalMessages.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/Protocol.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "ops/RomOps.h"
#include "stack/AdapterChoice.h"
#include "stack/AdapterTable.h"
#include "stack/BusStack.h"
#include "stack/CommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>

namespace zv::cli {

namespace {

const QString kProgram = QStringLiteral("zv3840");

// Options of the bus stack, handed to the window's option reader as they stand.
const QStringList kStackOptions = {QStringLiteral("adapter"), QStringLiteral("sim-devices"),
                                   QStringLiteral("sim-state"), QStringLiteral("trace")};

struct Invocation {
    QStringList stackArguments;  // for ParseCommandLine
    bool adapterGiven = false;
    QString device;
    bool deviceGiven = false;
    bool allDevices = false;
    bool json = false;
    bool yes = false;
    bool help = false;
    bool version = false;
    const CommandEntry* command = nullptr;
    CommandArgs args;
};

const CommandEntry* FindCommand(const QString& name) {
    for (const CommandEntry& entry : Commands()) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Splits the arguments; false with *error set for an unknown or incomplete option.
bool Split(const QStringList& arguments, Invocation& in, QString* error) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            if (arg == QLatin1String("-h")) {
                in.help = true;
            } else if (in.command == nullptr && in.args.words.isEmpty()) {
                in.command = FindCommand(arg);
                if (in.command == nullptr) {
                    *error = QStringLiteral("unknown command \"%1\"").arg(arg);
                    return false;
                }
            } else {
                in.args.words << arg;
            }
            continue;
        }
        QString name = arg.mid(2);
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const bool stackOption = kStackOptions.contains(name);
        const bool commandValue = in.command != nullptr && in.command->valueOptions.contains(name);
        const bool takesValue = stackOption || commandValue || name == QLatin1String("device");
        if (takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(name);
                return false;
            }
            value = arguments[++i];
        }
        if (!takesValue && value) {
            *error = QStringLiteral("--%1 takes no value").arg(name);
            return false;
        }
        if (stackOption) {
            in.stackArguments << QStringLiteral("--%1=%2").arg(name, *value);
            in.adapterGiven = in.adapterGiven || name == QLatin1String("adapter");
        } else if (name == QLatin1String("device")) {
            if (in.deviceGiven) {
                *error = QStringLiteral("--device given more than once");
                return false;
            }
            in.deviceGiven = true;
            in.device = *value;
        } else if (commandValue) {
            if (in.args.values.contains(name)) {
                *error = QStringLiteral("--%1 given more than once").arg(name);
                return false;
            }
            in.args.values.insert(name, *value);
        } else if (name == QLatin1String("all-devices")) {
            in.allDevices = true;
        } else if (name == QLatin1String("json")) {
            in.json = true;
        } else if (name == QLatin1String("yes")) {
            in.yes = true;
        } else if (name == QLatin1String("help")) {
            in.help = true;
        } else if (name == QLatin1String("version")) {
            in.version = true;
        } else if (in.command != nullptr && in.command->flagOptions.contains(name)) {
            in.args.flags << name;
        } else {
            *error =
                QStringLiteral("unknown option --%1%2")
                    .arg(name, in.command != nullptr ? QStringLiteral(" for ") + in.command->name
                                                     : QString());
            return false;
        }
    }
    in.args.yes = in.yes;
    return true;
}

QString HelpText() {
    QStringList forms;
    for (const AdapterRow& row : AdapterTable()) {
        forms << row.form;
    }
    QString text =
        QStringLiteral("Usage: zv3840 --adapter %1 [--sim-devices N]\n").arg(forms.join(u'|'));
    text += QStringLiteral(
        "              [--sim-state FILE] [--trace FILE] [--device ROMID | --all-devices]\n"
        "              [--json] [--yes] COMMAND [ARGS]\n"
        "\n"
        "The zv3840 evaluation tool's commands without the window. --adapter (or the\n"
        "ZV3840_ADAPTER variable) is required. ROMID: 16 hex digits in screen order.\n"
        "Irreversible commands need --yes. Exit: 0 done and verified, 1 the device said no,\n"
        "2 usage or input error (nothing sent), 3 adapter error.\n"
        "\nCommands:\n");
    for (const CommandEntry& entry : Commands()) {
        const QString usage = (entry.name + QLatin1Char(' ') + entry.usage).trimmed();
        text += QStringLiteral("  %1\n      %2\n").arg(usage, entry.summary);
    }
    return text;
}

QString AdapterName(const Options& options) {
    if (options.adapter.isEmpty()) {
        return QStringLiteral("none");
    }
    const AdapterRow* row = FindAdapter(options.adapter);
    return row != nullptr && row->takesSetting
               ? options.adapter + QLatin1Char(':') + options.adapterSetting
               : options.adapter;
}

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

class Runner {
public:
    Runner(Environment& env, const Invocation& in, const Options& options)
        : env_(env), in_(in), options_(options), messages_(*env.err, in.yes) {}

    // Opens the adapter and runs the job on the device, every device or the bus.
    int Run(Job& job);
    // A command that needs no bus.
    int RunAlone(Job& job);

private:
    void Print(const Result& result, const std::optional<RomId>& id, bool prefix);
    // Runs the job on the addressed device inside the bus guard; 3 when the adapter failed.
    int RunOnDevice(Job& job, BusStack& stack, const std::optional<RomId>& id, bool prefix);
    // After a run that did not end: kInterrupted (the pulse switched off) or kAdapterFault.
    int Stopped(BusStack& stack);

    Environment& env_;
    const Invocation& in_;
    const Options& options_;
    TerminalMessages messages_;
    std::unique_ptr<StoppableClock> clock_;
};

int Runner::Stopped(BusStack& stack) {
    if (!clock_->stopped()) {
        return kAdapterFault;
    }
    // The stop may have come inside a programming pulse: never leave the voltage on.
    try {
        stack.bus().WriteI2C(kSwitchI2cAddress, 0, 0, 0);
    } catch (const AdapterError&) {
    }
    *env_.err << kProgram << ": stopped; the programming pulse is off. A byte being programmed "
              << "may not have been verified." << Qt::endl;
    return kInterrupted;
}

void Runner::Print(const Result& given, const std::optional<RomId>& id, bool prefix) {
    Result result = given;
    // Every device gets its line, a failing one too.
    if (result.lines.isEmpty() && result.status != kDone) {
        result.lines << QStringLiteral("failed");
    }
    if (result.records.isEmpty() && result.status != kDone) {
        result.records << QJsonObject();
    }
    QTextStream& out = *env_.out;
    if (in_.json) {
        for (QJsonObject record : result.records) {
            record[QStringLiteral("adapter")] = AdapterName(options_);
            record[QStringLiteral("status")] = result.status;
            if (!record.contains(QStringLiteral("rom_id"))) {
                record[QStringLiteral("rom_id")] =
                    id ? QJsonValue(RomIdDigits(*id)) : QJsonValue(QJsonValue::Null);
            }
            out << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)) << '\n';
        }
    } else {
        for (const QString& line : result.lines) {
            out << (prefix && id ? RomIdDigits(*id) + QLatin1Char(' ') : QString()) << line << '\n';
        }
    }
    out.flush();
}

int Runner::RunOnDevice(Job& job, BusStack& stack, const std::optional<RomId>& id, bool prefix) {
    ProgressBar progress(*env_.err, env_.errIsTerminal);
    Result result;
    OpTarget target = stack.target();
    JobContext context{&target, progress, messages_, in_.yes};
    std::optional<RomId> shown = id;
    const bool ran = stack.session().Run([&] {
        if (!shown && in_.json &&
            (in_.command->reach == Reach::Device || in_.command->reach == Reach::OneDevice)) {
            shown = ReadDeviceId(target);  // the single device names itself in the record
        }
        result = job.Run(context);
    });
    if (!ran) {
        return Stopped(stack);
    }
    Print(result, shown, prefix);
    return result.status;
}

int Runner::RunAlone(Job& job) {
    OpObserver none;
    JobContext context{nullptr, none, messages_, in_.yes, env_.out, in_.json, env_.stop};
    const Result result = job.Run(context);
    Print(result, std::nullopt, false);
    return result.status;
}

int Runner::Run(Job& job) {
    // The state file is loaded before the trace is opened, so a trace can never truncate it.
    std::unique_ptr<AdapterChoice> adapters =
        env_.adapters ? env_.adapters(options_) : std::make_unique<AdapterChoice>(options_);
    QFile trace;
    if (!options_.traceFile.isEmpty()) {
        trace.setFileName(options_.traceFile);
        if (!trace.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text |
                        QIODevice::Unbuffered)) {
            *env_.err << kProgram << ": cannot write the trace file " << trace.fileName() << ": "
                      << trace.errorString() << Qt::endl;
            return kUsage;
        }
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
    QString problem;
    if (!stack.OpenAdapter(&problem)) {
        messages_.Inform(problem.isEmpty() ? kUsbError
                                           : kUsbError + QStringLiteral("\n\n") + problem);
        return kAdapterFault;
    }

    Link& link = stack.link();
    if (in_.allDevices) {
        std::vector<RomId> found;
        if (!stack.session().Run([&] {
                OpTarget target{stack.bus(), link, stack.device(), messages_};
                found = SearchDevices(target);
            })) {
            return Stopped(stack);
        }
        if (found.empty()) {
            messages_.Inform(QStringLiteral("No device found."));
            return kDeviceSaidNo;
        }
        int status = kDone;
        link.SetMode(AddressingMode::MultipleDevices);
        for (const RomId& id : found) {
            link.SetSelectedRomId(id);
            const int one = RunOnDevice(job, stack, id, true);
            if (one == kAdapterFault || one == kInterrupted) {
                return one;  // the adapter is gone or the user stopped: no next device
            }
            status = std::max(status, one);
        }
        return status;
    }
    std::optional<RomId> id;
    if (in_.deviceGiven) {
        id = ParseRomIdDigits(in_.device);
        link.SetMode(AddressingMode::MultipleDevices);
        link.SetSelectedRomId(*id);
    } else {
        link.SetMode(AddressingMode::SingleDevice);
    }
    return RunOnDevice(job, stack, id, false);
}

}  // namespace

int Run(const QStringList& arguments, Environment& env) {
    QTextStream& err = *env.err;
    auto usage = [&err](const QString& text) {
        err << kProgram << ": " << text << "\nTry zv3840 --help." << Qt::endl;
        return kUsage;
    };

    Invocation in;
    QString error;
    if (!Split(arguments, in, &error)) {
        return usage(error);
    }
    if (in.help) {
        *env.out << HelpText();
        env.out->flush();
        return kDone;
    }
    if (in.version) {
        *env.out << kProgram << ' ' << QCoreApplication::applicationVersion() << '\n';
        env.out->flush();
        return kDone;
    }
    if (in.command == nullptr) {
        return usage(QStringLiteral("no command given"));
    }
    const CommandEntry& entry = *in.command;

    Options options;
    if (entry.reach != Reach::None) {
        if (!in.adapterGiven && !env.adapterVariable.isEmpty()) {
            in.stackArguments.prepend(QStringLiteral("--adapter=") + env.adapterVariable);
            in.adapterGiven = true;
        }
        if (!in.adapterGiven) {
            // A script must never program a simulated part believing it real.
            QStringList choices;
            for (const AdapterRow& row : AdapterTable()) {
                choices << QStringLiteral("--adapter %1 for %2").arg(row.brief, row.help);
            }
            return usage(QStringLiteral("no adapter given: use %1 (or set ZV3840_ADAPTER)")
                             .arg(choices.join(QStringLiteral(" or "))));
        }
        const CommandLine stackLine = ParseCommandLine(QStringList{kProgram} + in.stackArguments);
        if (stackLine.outcome != CommandLine::Outcome::Run) {
            return usage(stackLine.text);
        }
        options = stackLine.options;
    }

    if (in.deviceGiven && in.allDevices) {
        return usage(QStringLiteral("--device and --all-devices exclude each other"));
    }
    if ((in.deviceGiven || in.allDevices) && entry.reach != Reach::Device &&
        entry.reach != Reach::OneDevice) {
        return usage(QStringLiteral("%1 takes neither --device nor --all-devices").arg(entry.name));
    }
    if (in.allDevices && entry.reach == Reach::OneDevice) {
        return usage(
            QStringLiteral("%1 writes one file: name the device with --device").arg(entry.name));
    }
    if (in.deviceGiven && !ParseRomIdDigits(in.device)) {
        return usage(
            QStringLiteral("--device must be 16 hexadecimal digits in screen order, not \"%1\"")
                .arg(in.device));
    }

    std::unique_ptr<Job> job = entry.prepare(in.args, &error);
    if (job == nullptr) {
        return usage(QStringLiteral("%1: %2").arg(entry.name, error));
    }
    if (const QString programs = job->Programs(); !programs.isEmpty() && !in.yes) {
        const QString where =
            in.allDevices ? QStringLiteral("every device on the bus")
            : in.deviceGiven
                ? QStringLiteral("device %1").arg(RomIdDigits(*ParseRomIdDigits(in.device)))
                : QStringLiteral("the single device on the bus");
        err << kProgram << ": " << entry.name << " would program " << programs << " on " << where
            << ". This cannot be undone. Nothing was sent; add --yes to program." << Qt::endl;
        return kUsage;
    }
    Runner runner(env, in, options);
    return entry.reach == Reach::None ? runner.RunAlone(*job) : runner.Run(*job);
}

}  // namespace zv::cli

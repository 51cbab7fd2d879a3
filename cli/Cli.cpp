/*
 * Turns `zv3840 ARGUMENTS` into one checked run. Split sorts each argument into an Invocation:
 * stack options are rewritten as --name=value, while global, command and flag options are kept
 * apart. Run then checks, in order: help and version, the command, the adapter (from --adapter or
 * ZV3840_ADAPTER, only for commands that reach the bus), the addressing options, the command's
 * words, its prepare function, --yes for irreversible jobs, and the job's Ready. Only then does it
 * hand the job to a Runner. Every refusal writes a line to standard error and a failure record,
 * and returns kUsage.
 */
#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/DeviceIds.h"
#include "cli/Output.h"
#include "cli/Runner.h"
#include "stack/AdapterChoice.h"
#include "stack/AdapterTable.h"
#include "stack/CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

namespace zv::cli {

namespace {

// This is both the program name put in front of every error line and the arguments[0] handed to
// ParseCommandLine.
const QString kProgram = QStringLiteral("zv3840");

// Options of the bus stack, handed to the window's option reader as they stand.
const QStringList kStackOptions = {QStringLiteral("adapter"), QStringLiteral("sim-devices"),
                                   QStringLiteral("sim-state"), QStringLiteral("trace")};
// The command line's own options that take a value, before or after the command.
const QStringList kGlobalValues = {QStringLiteral("device"), QStringLiteral("expect"),
                                   QStringLiteral("expect-ids")};

// The arguments as Split sorted them. stackArguments is later passed to ParseCommandLine as a
// whole, and command is the table entry named by the first bare word.
struct Invocation {
    QStringList stackArguments;  // for ParseCommandLine
    bool adapterGiven = false;
    QString device;
    bool deviceGiven = false;
    bool allDevices = false;
    std::optional<QString> expect;     // --expect N
    std::optional<QString> expectIds;  // --expect-ids FILE
    bool json = false;
    bool yes = false;
    bool help = false;
    bool version = false;
    const CommandEntry* command = nullptr;
    CommandArgs args;
};

// Splits the arguments; false with *error set for an unknown or incomplete option.
bool Split(const QStringList& arguments, Invocation& in, QString* error) {
    // Starts at 1 to skip the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // "-h" is the only single-dash option. Any other bare word is the command when none is set
        // yet, otherwise one of its words; so "-x" as the first word is refused as an unknown
        // command.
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
        // Only the first '=' splits, so "--device=a=b" gives the name "device" and the value
        // "a=b".
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const bool stackOption = kStackOptions.contains(name);
        // A command's own options count only once the command word has been seen: "--NAME v read"
        // is refused as unknown when NAME belongs to read alone.
        const bool commandValue = in.command != nullptr && in.command->valueOptions.contains(name);
        const bool globalValue = kGlobalValues.contains(name);
        const bool takesValue = stackOption || commandValue || globalValue;
        // A missing "=value" takes the next argument whatever it is, even one starting with "--",
        // and skips past it.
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
            // Stored in one form, --name=value, whichever way it was typed, so ParseCommandLine
            // sees a single spelling.
            in.stackArguments << QStringLiteral("--%1=%2").arg(name, *value);
            in.adapterGiven = in.adapterGiven || name == QLatin1String("adapter");
        } else if (globalValue) {
            // "device" is the only global value option without an optional slot, so a null slot
            // means --device.
            std::optional<QString>* slot = name == QLatin1String("expect")       ? &in.expect
                                           : name == QLatin1String("expect-ids") ? &in.expectIds
                                                                                 : nullptr;
            // Each global value option may appear once. For --device the deviceGiven flag plays
            // the role of the filled slot.
            if ((slot != nullptr && slot->has_value()) || (slot == nullptr && in.deviceGiven)) {
                *error = QStringLiteral("--%1 given more than once").arg(name);
                return false;
            }
            if (slot != nullptr) {
                *slot = *value;
            } else {
                in.deviceGiven = true;
                in.device = *value;
            }
        } else if (commandValue) {
            // A command's value option given twice is refused rather than silently replaced.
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
    // Copied so that prepare functions, which see only CommandArgs, know --yes was given.
    in.args.yes = in.yes;
    return true;
}

// ZV3840_ADAPTER's value checked as --adapter is, its faults named after the variable.
QString AdapterVariableProblem(const QString& value) {
    // Checks the value by parsing a made-up command line, so the variable is judged exactly as
    // --adapter would be. The first 9 characters, "--adapter", are replaced: a message
    // "--adapter=x ..." becomes "ZV3840_ADAPTER=x ...". An empty return means no problem.
    const CommandLine line = ParseCommandLine({kProgram, QStringLiteral("--adapter=") + value});
    if (line.outcome != CommandLine::Outcome::Error) {
        return {};
    }
    QString text = line.text;
    if (text.startsWith(QLatin1String("--adapter"))) {
        text.replace(0, 9, QStringLiteral("ZV3840_ADAPTER"));
    }
    return text;
}

}  // namespace

// The usage line lists every adapter form from the adapter table joined by '|', and each command
// appears in table order as its UsageText plus its summary on an indented second line.
QString HelpText() {
    QStringList forms;
    for (const AdapterRow& row : AdapterTable()) {
        forms << row.form;
    }
    QString text =
        QStringLiteral("Usage: zv3840 --adapter %1 [--sim-devices N]\n").arg(forms.join(u'|'));
    text += QStringLiteral(
        "              [--sim-state FILE] [--trace FILE]\n"
        "              [--device ROMID | --all-devices [--expect N | --expect-ids FILE]]\n"
        "              [--json] [--yes] COMMAND [ARGS]\n"
        "\n"
        "The zv3840 evaluation tool's commands without the window. --adapter (or the\n"
        "ZV3840_ADAPTER variable) is required. ROMID: 16 hex digits in screen order (CRC\n"
        "byte first), checked by its CRC before anything is sent.\n"
        "\n"
        "Addressing: without --device or --all-devices, reads use Skip ROM and a command that\n"
        "writes first searches the bus and runs only when exactly one device answers.\n"
        "--all-devices runs on every device found; --expect N and --expect-ids FILE (one ROM ID\n"
        "a line) refuse to write anything when the bus holds other devices.\n"
        "A FILE argument may hold {rom_id}: each device's own file.\n"
        "\n"
        "Keys: --key-file FILE (mode 600), --key - (one line on standard input) or the\n"
        "ZV3840_KEY variable. --key HEX32 works too, but every user sees it in ps and it\n"
        "stays in the shell history (so do --message0/--message1 of program-key).\n"
        "--master-file FILE (mode 600, 32 or more hex digits): each device's key derived\n"
        "from one master secret and its ROM ID (HKDF-SHA-256).\n"
        "A --trace of program-key holds the key messages: keep it private.\n"
        "\n"
        "--json: one JSON record per line for every device (and for the run while no device\n"
        "is known), failures included. Irreversible commands need --yes.\n"
        "Exit: 0 done and verified, 1 the device said no, 2 usage or input error (nothing\n"
        "written), 3 adapter error, 4 a key was programmed but not recorded (--keys-out),\n"
        "130 stopped by a signal.\n"
        "\nCommands:\n");
    for (const CommandEntry& entry : Commands()) {
        text += QStringLiteral("  %1\n      %2\n").arg(UsageText(entry), entry.summary);
    }
    return text;
}

int Run(const QStringList& arguments, Environment& env) {
    QTextStream& err = *env.err;
    Invocation in;
    QString error;
    // Splitting stops at the first bad argument, so the Invocation may be only partly filled when
    // split is false.
    const bool split = Split(arguments, in, &error);
    // A job runner gets its record even when the arguments could not be read.
    Output output(*env.out, split ? in.json : arguments.mid(1).contains(QStringLiteral("--json")));
    // Stays empty until --device parses, so refusals before that point carry no device in their
    // record.
    std::optional<RomId> device;
    // Every refusal ends up here: an error line with a pointer to --help on standard error, a
    // failure record with the given code, and exit status kUsage (2).
    auto refuse = [&](const QString& text, const QString& code) {
        err << kProgram << ": " << text << "\nTry zv3840 --help." << Qt::endl;
        output.PrintFailure(kUsage, {code, text, {}, std::nullopt}, device);
        return kUsage;
    };
    auto usage = [&](const QString& text) { return refuse(text, code::kUsage); };
    if (!split) {
        return usage(error);
    }
    // Help is checked before version and before the missing-command check, so "zv3840 -h" alone
    // prints help. A Split error still wins over both.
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
    // Set before the remaining checks so every later refusal record names the command.
    output.SetCommand(&entry);

    Options options;
    // A command with Reach::None never needs an adapter, and its Options stay default-built.
    if (entry.reach != Reach::None) {
        // The variable is used only when no --adapter was typed; a typed --adapter always wins. It
        // is checked on its own first, so its errors name the variable rather than the option.
        if (!in.adapterGiven && !env.adapterVariable.isEmpty()) {
            if (const QString problem = AdapterVariableProblem(env.adapterVariable);
                !problem.isEmpty()) {
                return usage(problem);
            }
            in.stackArguments.prepend(QStringLiteral("--adapter=") + env.adapterVariable);
            in.adapterGiven = true;
        }
        // Without any adapter the run is refused, and every row of the adapter table is listed as
        // a choice.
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
        // Any outcome other than Run, an error or otherwise, ends the run as a usage error
        // carrying the parser's text.
        if (stackLine.outcome != CommandLine::Outcome::Run) {
            return usage(stackLine.text);
        }
        options = stackLine.options;
        output.SetAdapter(AdapterName(options));
    }

    if (in.deviceGiven && in.allDevices) {
        return usage(QStringLiteral("--device and --all-devices exclude each other"));
    }
    // Only Reach::Device commands take an addressing option; a Bus, Single or None command given
    // one is refused.
    if ((in.deviceGiven || in.allDevices) && entry.reach != Reach::Device) {
        return usage(QStringLiteral("%1 takes neither --device nor --all-devices").arg(entry.name));
    }
    if (in.deviceGiven) {
        QString problem;
        // The ROM ID text is parsed and CRC-checked here, and a bad one gets its own code,
        // kInvalidRomId, instead of kUsage.
        device = RomIdArgument(in.device, &problem);
        if (!device) {
            return refuse(QStringLiteral("--device: %1").arg(problem), code::kInvalidRomId);
        }
    }
    DeviceChoice devices;
    devices.device = device;
    devices.allDevices = in.allDevices;
    // Both expectations describe the whole bus, so they make sense only with --all-devices.
    if ((in.expect || in.expectIds) && !in.allDevices) {
        return usage(QStringLiteral("--expect and --expect-ids check the bus for --all-devices"));
    }
    if (in.expect && in.expectIds) {
        return usage(QStringLiteral("--expect and --expect-ids exclude each other"));
    }
    if (in.expect) {
        bool ok = false;
        const int count = in.expect->toInt(&ok);
        // "0" is accepted, while "-1" and "abc" are refused.
        if (!ok || count < 0) {
            return usage(
                QStringLiteral("--expect must be a number of devices, not \"%1\"").arg(*in.expect));
        }
        devices.expectCount = count;
    }
    if (in.expectIds) {
        // error is reused for the loader's message, and a failure is reported with the kBadInput
        // code.
        devices.expectedIds = LoadExpectedIds(*in.expectIds, &error);
        if (!devices.expectedIds) {
            return refuse(error, code::kBadInput);
        }
    }

    Inputs inputs;
    inputs.keyVariable = env.keyVariable;
    // A null env.in reads as a null string and so looks the same as the end of standard input:
    // nullopt.
    inputs.readLine = [&env]() -> std::optional<QString> {
        const QString line = env.in != nullptr ? env.in->readLine() : QString();
        if (line.isNull()) {
            return std::nullopt;  // the end of standard input
        }
        return line;
    };
    in.args.allDevices = in.allDevices;
    in.args.inputs = &inputs;
    // Defaults to the usage code with no message. A prepare function that refuses without setting
    // a message therefore produces the command's usage line.
    Failure failure{code::kUsage, {}, {}, std::nullopt};
    std::unique_ptr<Job> job =
        in.args.words.size() == entry.words ? entry.prepare(in.args, &failure) : nullptr;
    if (job == nullptr) {
        const QString why = failure.message.isEmpty() ? QStringLiteral("usage: ") + UsageLine(entry)
                                                      : failure.message;
        return refuse(QStringLiteral("%1: %2").arg(entry.name, why), failure.code);
    }
    // Set before the refusals below, so the job's own fields appear in those failure records too.
    output.SetJobFields(job->Fields());
    // A job that programs something irreversible is refused without --yes before the adapter is
    // opened, with the kNotConfirmed code. The text names the target: every device, the given ROM
    // ID, or the single device.
    if (const QString programs = job->Programs(); !programs.isEmpty() && !in.yes) {
        const QString where = in.allDevices ? QStringLiteral("every device on the bus")
                              : device      ? QStringLiteral("device %1").arg(RomIdDigits(*device))
                                            : QStringLiteral("the single device on the bus");
        const QString text = QStringLiteral(
                                 "%1 would program %2 on %3. This cannot be undone. Nothing was "
                                 "sent; add --yes to program.")
                                 .arg(entry.name, programs, where);
        err << kProgram << ": " << text << Qt::endl;
        output.PrintFailure(kUsage, {code::kNotConfirmed, text, {}, std::nullopt}, device);
        return kUsage;
    }
    // Ready runs only after confirmation, so a refused run opens none of the job's files. Its
    // complaint is reported as a file error with exit 2.
    if (const std::optional<QString> problem = job->Ready()) {
        err << kProgram << ": " << *problem << Qt::endl;
        output.PrintFailure(kUsage, {code::kFileError, *problem, {}, std::nullopt}, device);
        return kUsage;
    }
    output.SetPrefix(in.allDevices);
    Runner runner(env, entry, options, devices, in.yes, output);
    // Commands that need no bus go to RunAlone; all the others go through Runner::Run with the
    // chosen devices.
    return entry.reach == Reach::None ? runner.RunAlone(*job) : runner.Run(*job);
}

}  // namespace zv::cli

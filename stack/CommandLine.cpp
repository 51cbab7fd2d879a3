/*
 * Turns the program's arguments into a CommandLine: a run with its Options, a help text, a version
 * request, or an error message. ParseCommandLine builds its options with QCommandLineParser,
 * taking the --adapter choices and their help from AdapterTable. It then checks the values in a
 * fixed order: repeats, adapter, sim-only options, numbers, file names, and finally the trace file
 * against the state file. WithoutToolkitOptions runs first on the raw arguments. It removes the
 * window system's options so that the parser does not refuse them as unknown.
 */
#include "stack/CommandLine.h"

#include "io/Paths.h"
#include "stack/AdapterTable.h"

#include <QCommandLineParser>
#include <QDir>

namespace zv {

namespace {

// "A, B or C" (joint " or "), "A, B, or C" (joint ", or ").
QString Listed(const QStringList& items, const QString& joint) {
    // An empty list gives an empty string and a single item is returned as it is. For
    // {"a","b","c"} with ", or " the first two are joined by ", " and the last is appended: "a, b,
    // or c".
    if (items.size() < 2) {
        return items.join(QString());
    }
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + joint + items.last();
}

// The adapter row "--adapter" names: the bare name, or "NAME:" and a setting.
const AdapterRow* AdapterNamed(const QString& value) {
    for (const AdapterRow& row : AdapterTable()) {
        // A row that takes a setting matches only with the colon, so a bare "serial" matches no
        // row. Any other row must equal the value exactly, so "sim:x" is refused. The first
        // matching row in table order wins.
        if (row.takesSetting ? value.startsWith(row.name + QLatin1Char(':')) : value == row.name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

QStringList WithoutToolkitOptions(const QStringList& arguments) {
    // The window system's own options, which QApplication takes out of the arguments.
    static const QStringList withValue = {"platform",        "platformpluginpath",
                                          "platformtheme",   "plugin",
                                          "qwindowgeometry", "qwindowtitle",
                                          "qwindowicon",     "geometry",
                                          "title",           "icon",
                                          "display",         "name",
                                          "session",         "style",
                                          "stylesheet"};
    static const QStringList flags = {"reverse", "testability", "widgetcount",
                                      "nograb",  "dograb",      "sync"};
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Argument 0 is the program, and anything without a dash is kept. That includes the values
        // of the tool's own options, such as "sim" after "--adapter".
        if (i == 0 || !arg.startsWith(u'-')) {
            out << arg;
            continue;
        }
        // One or two leading dashes are stripped, so "-style" and "--style" name the same option.
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const bool inlineValue = name.contains(u'=');
        // "style=fusion" becomes "style"; inlineValue remembers that the value came with it.
        name = name.section(u'=', 0, 0);
        // These are dropped alone: none of them consumes the following argument.
        if (flags.contains(name) || name == QLatin1String("qmljsdebugger")) {
            continue;
        }
        if (withValue.contains(name)) {
            if (!inlineValue) {
                // The separate value is skipped with the option. If the option is the last
                // argument, i goes past the end and the loop simply stops.
                ++i;  // its value
            }
            continue;
        }
        out << arg;
    }
    return out;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Evaluation software for the zv3840 single-wire authentication IC.\n"
        "Without --adapter no adapter is available and the tool starts with the USB error."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QStringList forms;
    QStringList briefs;
    for (const AdapterRow& row : AdapterTable()) {
        forms << QStringLiteral("\"%1\" for %2").arg(row.form, row.help);
        briefs << row.brief;
    }
    const QCommandLineOption adapter(
        QStringLiteral("adapter"),
        QStringLiteral("The bus master: %1.").arg(Listed(forms, QStringLiteral(", or "))),
        QStringLiteral("adapter"));
    const QCommandLineOption simDevices(
        QStringLiteral("sim-devices"),
        QStringLiteral(
            "Number of simulated devices on the bus (0 to %1; default 1, or as many as the "
            "state file holds).")
            .arg(kMaxSimDevices),
        QStringLiteral("N"));
    const QCommandLineOption simState(
        QStringLiteral("sim-state"),
        QStringLiteral("JSON file that keeps the simulated devices between runs."),
        QStringLiteral("FILE"));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Write every adapter operation and wait to FILE, one per line."),
        QStringLiteral("FILE"));
    parser.addOptions({adapter, simDevices, simState, trace});

    CommandLine result;
    auto fail = [&result](const QString& text) {
        result.outcome = CommandLine::Outcome::Error;
        result.text = text;
        return result;
    };

    // Unknown options and an option missing its value end here with the parser's own message.
    if (!parser.parse(arguments)) {
        return fail(parser.errorText());
    }
    if (parser.isSet(help)) {
        result.outcome = CommandLine::Outcome::Help;
        result.text = parser.helpText();
        return result;
    }
    // Version leaves text empty; whoever handles the outcome prints the version.
    if (parser.isSet(version)) {
        result.outcome = CommandLine::Outcome::Version;
        return result;
    }
    // Every option takes a value, so a positional argument is always a stray word, such as
    // "extra".
    if (!parser.positionalArguments().isEmpty()) {
        return fail(
            QStringLiteral("Unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    }
    // A repeated option would silently take one of its values; refuse it instead.
    for (const QCommandLineOption* option : {&adapter, &simDevices, &simState, &trace}) {
        if (parser.values(*option).size() > 1) {
            return fail(QStringLiteral("--%1 given more than once").arg(option->names().first()));
        }
    }

    Options& options = result.options;
    if (parser.isSet(adapter)) {
        const QString value = parser.value(adapter);
        const AdapterRow* row = AdapterNamed(value);
        if (row == nullptr) {
            return fail(QStringLiteral("--adapter must be %1, not \"%2\"")
                            .arg(Listed(briefs, QStringLiteral(" or ")), value));
        }
        options.adapter = row->name;
        if (row->takesSetting) {
            // The setting is what follows "NAME:". For "serial:COM3,pulse=dtr", mid(7) gives
            // "COM3,pulse=dtr"; "serial:" gives an empty setting, which is left to the row's check
            // to refuse.
            options.adapterSetting = value.mid(row->name.size() + 1);
        }
        // A row's check also runs for rows without a setting, on an empty string.
        if (row->check != nullptr) {
            if (const QString error = row->check(options.adapterSetting); !error.isEmpty()) {
                return fail(error);
            }
        }
    }
    // This must come after the adapter is read: with no --adapter, options.adapter is empty and
    // the sim options are refused.
    if (parser.isSet(simDevices) || parser.isSet(simState)) {
        if (options.adapter != QLatin1String("sim")) {
            return fail(QStringLiteral("--sim-devices and --sim-state need --adapter sim"));
        }
    }
    if (parser.isSet(simDevices)) {
        bool ok = false;
        const int n = parser.value(simDevices).toInt(&ok);
        // toInt fails on "two" and on overflow; -1 and 100001 parse but fall outside
        // 0..kMaxSimDevices.
        if (!ok || n < 0 || n > kMaxSimDevices) {
            return fail(QStringLiteral("--sim-devices must be a number from 0 to %1, not \"%2\"")
                            .arg(kMaxSimDevices)
                            .arg(parser.value(simDevices)));
        }
        options.simDevices = n;
    }
    if (parser.isSet(simState)) {
        options.simState = parser.value(simState);
        // "--sim-state=" is accepted by the parser with an empty value, which is caught here.
        if (options.simState.isEmpty()) {
            return fail(QStringLiteral("--sim-state needs a file name"));
        }
    }
    if (parser.isSet(trace)) {
        options.traceFile = parser.value(trace);
        if (options.traceFile.isEmpty()) {
            return fail(QStringLiteral("--trace needs a file name"));
        }
    }
    // The trace is written from the start: it would overwrite the devices before they are read.
    if (!options.traceFile.isEmpty() && !options.simState.isEmpty() &&
        io::SameFile(options.traceFile, options.simState)) {
        return fail(QStringLiteral("--trace and --sim-state name the same file (%1)")
                        .arg(QDir::toNativeSeparators(options.simState)));
    }
    // outcome is still its default, Run.
    return result;
}

}  // namespace zv

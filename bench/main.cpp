// zv3840-bench: how close the tool runs to the limits the protocol sets, on the simulated
// adapter with the program's own clock. Prints one line per figure: "name value unit".

#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/PageFigures.h"
#include "bench/Report.h"
#include "link/Clock.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The usage text goes to standard error for any argument that is not understood, including after
// an unknown --only name.
constexpr const char* kUsage =
    "usage: zv3840-bench [--quick] [--only NAME[,NAME...]]...\n"
    "  --quick   fewer samples and repetitions; leaves out Write OTP, pulse,\n"
    "            cli_program_otp, cli_slow_trace (25 s each) and\n"
    "            cli_all_devices_program_key (3.5 min)\n"
    "  --only    run only these: read_otp read_eeprom write_otp write_otp_monitor\n"
    "            write_eeprom read_status auth generate_key timer settle search serial\n"
    "            startup pulse cli_read_otp cli_program_otp cli_slow_trace\n"
    "            cli_all_devices_program_key decode\n"
    "Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.\n";

// These are the names --only accepts; anything else is rejected. The list is built once, on first
// use.
const QStringList& GroupNames() {
    static const QStringList names = {
        QStringLiteral("read_otp"),       QStringLiteral("read_eeprom"),
        QStringLiteral("write_otp"),      QStringLiteral("write_otp_monitor"),
        QStringLiteral("write_eeprom"),   QStringLiteral("read_status"),
        QStringLiteral("auth"),           QStringLiteral("generate_key"),
        QStringLiteral("timer"),          QStringLiteral("settle"),
        QStringLiteral("search"),         QStringLiteral("serial"),
        QStringLiteral("startup"),        QStringLiteral("pulse"),
        QStringLiteral("cli_read_otp"),   QStringLiteral("cli_program_otp"),
        QStringLiteral("cli_slow_trace"), QStringLiteral("cli_all_devices_program_key"),
        QStringLiteral("decode")};
    return names;
}

struct Options {
    bool quick = false;
    QStringList only;  // empty: everything
};

// False (after saying why) when the arguments are not understood.
bool ParseOptions(const QStringList& args, Options& options) {
    // Starts at 1 to skip the program name.
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--quick")) {
            options.quick = true;
        } else if (arg == QStringLiteral("--only") && i + 1 < args.size()) {
            // Names are comma separated, and empty parts such as those in "a,,b" are skipped; a
            // name given twice is listed twice, which does no harm because the list is only
            // searched.
            for (const QString& name : args[++i].split(',', Qt::SkipEmptyParts)) {
                if (!GroupNames().contains(name)) {
                    std::fprintf(stderr, "unknown name: %s\n%s", qPrintable(name), kUsage);
                    return false;
                }
                options.only << name;
            }
        } else {
            std::fprintf(stderr, "%s", kUsage);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is built, since that is when the platform is chosen; a
    // value the user already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(QApplication::arguments(), options)) {
        // The exit code is 2 for arguments that are not understood, 1 for failed runs and 0
        // otherwise.
        return 2;
    }
    // With no --only, every group is selected.
    const auto selected = [&](const QString& name) {
        return options.only.isEmpty() || options.only.contains(name);
    };

    zv::bench::Report report;
    // Other programs competing for the cores show in every timing figure.
    if (const double load = zv::bench::LoadAverage(); load >= 0.0) {
        report.Figure(QStringLiteral("machine.load_average_1min"), load, QStringLiteral("tasks"),
                      2);
    }
    if (selected(QStringLiteral("startup"))) {
        zv::bench::RunStartupFigures(report);
    }
    // This clock is shared by the page, pulse, timer, settle and serial figures; startup has
    // already run with the tool's own objects.
    zv::EventLoopClock clock;
    // An explicitly named command runs even where --quick would leave it out.
    const bool quickPages = options.quick && options.only.isEmpty();
    zv::bench::RunPageFigures(clock, quickPages, selected, report);
    // Pulse runs when named, or in a full run that selects it; with --quick and no --only it is
    // skipped with a note, and with --quick plus an --only that leaves it out, it is skipped
    // silently.
    if (options.only.contains(QStringLiteral("pulse")) ||
        (!options.quick && selected(QStringLiteral("pulse")))) {
        zv::bench::RunPulseFigures(clock, report);
    } else if (quickPages) {
        report.Note(QStringLiteral("pulse left out by --quick; --only pulse runs it"));
    }
    zv::bench::RunCliFigures(quickPages, selected, report);
    if (selected(QStringLiteral("timer"))) {
        zv::bench::RunTimerFigures(clock, options.quick, report);
        // The timer group also runs the baseline tick, which uses no event loop and so shows the
        // delay owed to the machine alone.
        zv::bench::RunBaselineTick(options.quick, report);
    }
    if (selected(QStringLiteral("settle"))) {
        zv::bench::RunSettleFigures(clock, options.quick, report);
    }
    if (selected(QStringLiteral("search"))) {
        zv::bench::RunSearchFigures(report);
    }
    if (selected(QStringLiteral("decode"))) {
        zv::bench::RunDecodeFigures(options.quick, report);
    }
    if (selected(QStringLiteral("serial"))) {
        zv::bench::RunSerialFigures(clock, options.quick, report);
    }
    // Finish is false only for failed runs, so missed targets alone still exit with 0.
    return report.Finish() ? 0 : 1;
}

#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"
#include "cli/Cli.h"
#include "files/DataFiles.h"
#include "link/Clock.h"
#include "link/HexByte.h"

#include <QTemporaryDir>
#include <QTextStream>

namespace zv::bench {

namespace {

constexpr int kKeyDevices = 20;

struct CliCommand {
    QString name;
    int repeats;
    int quickRepeats;  // 0: left out by --quick
    QStringList arguments;
    int outputLines;  // what a successful run prints
    int devices = 1;  // on the simulated bus; the figures are per device
};

// Wall, waits and CPU per device of a run over several.
Span PerDevice(const Span& run, int devices) {
    Span one = run;
    one.wall /= devices;
    one.waits /= devices;
    one.requested /= devices;
    one.cpu /= devices;
    one.inside /= devices;
    return one;
}

// One run of `zv3840 --adapter sim ARGS` in this process on fresh simulated devices, on the
// command line's own clock (SleepClock) with the waits counted.
bool RunOnce(const CliCommand& command, Report& report, Span& measured) {
    SleepClock sleep;
    CountingClock clock(sleep);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    cli::Environment env;
    env.out = &outStream;
    env.err = &errStream;
    env.clock = &clock;
    int status = -1;
    const QStringList bus{QStringLiteral("zv3840"), QStringLiteral("--adapter"),
                          QStringLiteral("sim"), QStringLiteral("--sim-devices"),
                          QString::number(command.devices)};
    measured = PerDevice(Measure(clock, [&] { status = cli::Run(bus + command.arguments, env); }),
                         command.devices);
    outStream.flush();
    errStream.flush();
    const int lines = static_cast<int>(out.split('\n', Qt::SkipEmptyParts).size());
    if (status != 0 || lines != command.outputLines || !err.isEmpty()) {
        report.Failure(command.name, QStringLiteral("exit %1, %2 lines, stderr \"%3\"")
                                         .arg(status)
                                         .arg(lines)
                                         .arg(err.trimmed()));
        return false;
    }
    return true;
}

}  // namespace

void RunCliFigures(bool quick, const std::function<bool(const QString&)>& selected,
                   Report& report) {
    QTemporaryDir dir;
    OtpFileData data;
    for (int a = 0; a < kOtpBlockCells; ++a) {
        data.page0_3[a] = HexByte((a * 37 + 11) & 0xFF);
    }
    for (int a = 0; a < kPage4Cells; ++a) {
        data.page4[a] = HexByte((a * 37 + 5) & 0xFF);
    }
    const QString file = dir.filePath(QStringLiteral("bench.otp"));
    if (const std::optional<QString> error = SaveOtpFile(file, data)) {
        report.Failure(QStringLiteral("cli"), *error);
        return;
    }
    // "program otp" asks for about 23 s of waits, as Write OTP does.
    const std::vector<CliCommand> commands = {
        {QStringLiteral("cli_read_otp"), 3, 1, {QStringLiteral("read"), QStringLiteral("otp")}, 10},
        {QStringLiteral("cli_program_otp"),
         1,
         0,
         {QStringLiteral("program"), QStringLiteral("otp"), file, QStringLiteral("--yes")},
         1},
        // Each device: its halves' messages written, programmed and locked, each half printed as
        // programmed and as locked, then the proof round and the key (5 lines).
        {QStringLiteral("cli_all_devices_program_key"),
         1,
         0,
         {QStringLiteral("--all-devices"), QStringLiteral("--yes"), QStringLiteral("program-key")},
         5 * kKeyDevices,
         kKeyDevices},
    };
    for (const CliCommand& command : commands) {
        if (!selected(command.name)) {
            continue;
        }
        RepeatAndReport(command.name, quick ? command.quickRepeats : command.repeats, report,
                        [&](Span& one) { return RunOnce(command, report, one); });
    }
}

}  // namespace zv::bench

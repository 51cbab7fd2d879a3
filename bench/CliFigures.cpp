#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"
#include "cli/Cli.h"
#include "files/DataFiles.h"
#include "hex/Hex.h"
#include "link/Clock.h"
#include "link/ForwardingAdapter.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The programming pulse as the adapter sees it: from the return of the switch-on to the call of
// the switch-off, on the steady clock, whatever the trace does.
class PulseTimer final : public ForwardingAdapter {
public:
    using ForwardingAdapter::ForwardingAdapter;
    void Switch(int level) override {
        const bool ending = level == 0 && on_;
        if (ending) {
            const double ms = Since(*on_);
            maxMs_ = std::max(maxMs_, ms);
            minMs_ = pulses_ == 0 ? ms : std::min(minMs_, ms);
            ++pulses_;
            on_.reset();
        }
        ForwardingAdapter::Switch(level);
        if (level == 1) {
            on_ = std::chrono::steady_clock::now();
        }
        if (ending && afterPulse) {
            afterPulse(pulses_);
        }
    }
    std::function<void(int pulses)> afterPulse;
    int pulses() const { return pulses_; }
    double maxMs() const { return maxMs_; }
    double minMs() const { return minMs_; }

private:
    static double Since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
            .count();
    }
    std::optional<std::chrono::steady_clock::time_point> on_;
    int pulses_ = 0;
    double maxMs_ = 0.0;
    double minMs_ = 0.0;
};

// Reads a FIFO the way a slow consumer does (a pager, a remote shell, a full network link):
// 400 bytes a second through a 4 KB pipe, until told to hurry, then all that is left.
class SlowReader {
public:
    explicit SlowReader(const QString& fifo)
        : thread_([this, path = QFile::encodeName(fifo)] { Read(path); }) {}
    ~SlowReader() { Finish(); }
    void Hurry() { hurry_ = true; }
    // Reads what is left at full speed, to the writer's end; all that was read.
    QByteArray Finish() {
        Hurry();
        if (thread_.joinable()) {
            thread_.join();
        }
        return text_;
    }

private:
    void Read(const QByteArray& path) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        ::fcntl(fd, F_SETPIPE_SZ, 4096);
        char chunk[64 * 1024];
        for (;;) {
            const std::size_t want = hurry_ ? sizeof chunk : 400;
            const ssize_t n = ::read(fd, chunk, want);
            if (n <= 0) {
                break;
            }
            text_.append(chunk, static_cast<qsizetype>(n));
            for (int i = 0; i < 10 && !hurry_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        ::close(fd);
    }

    std::atomic<bool> hurry_{false};
    QByteArray text_;
    std::thread thread_;
};

// "program otp FILE --yes --trace FIFO" with the FIFO read slowly: how long the programming pulses
// stay on. A trace written between the switches would hold a pulse on for as long as the reader
// takes; the bus must never wait for it.
void RunSlowTraceFigure(const QString& otpFile, const QString& folder, Report& report) {
    const QString name = QStringLiteral("cli_program_otp_slow_trace");
    const QString fifo = folder + QStringLiteral("/trace.fifo");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        report.Failure(name, QStringLiteral("no FIFO"));
        return;
    }
    QString error;
    const std::unique_ptr<sim::Simulation> simulation =
        sim::Simulation::Create(sim::SimOptions{}, &error);
    PulseTimer timer(simulation->adapter());
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    SleepClock sleep;
    cli::Environment env;
    env.out = &outStream;
    env.err = &errStream;
    env.clock = &sleep;
    env.adapters = [&timer](const Options&) { return std::make_unique<AdapterChoice>(timer); };
    constexpr int kPulses = kOtpBlockCells + kPage4Cells;
    int status = -1;
    QByteArray trace;
    {
        SlowReader reader(fifo);
        // Hurried once the last pulse is over: the run ends when its trace is written.
        timer.afterPulse = [&reader](int pulses) {
            if (pulses == kPulses) {
                reader.Hurry();
            }
        };
        status =
            cli::Run({QStringLiteral("zv3840"), QStringLiteral("--adapter"), QStringLiteral("sim"),
                      QStringLiteral("--trace"), fifo, QStringLiteral("program"),
                      QStringLiteral("otp"), otpFile, QStringLiteral("--yes")},
                     env);
        trace = reader.Finish();
    }
    errStream.flush();
    const qsizetype traced = trace.count("SWITCH 1");
    if (status != 0 || timer.pulses() != kPulses || traced != kPulses) {
        report.Failure(name, QStringLiteral("exit %1, %2 pulses, %3 in the trace, stderr \"%4\"")
                                 .arg(status)
                                 .arg(timer.pulses())
                                 .arg(traced)
                                 .arg(err.trimmed()));
        return;
    }
    report.Figure(name + QStringLiteral(".pulses"), timer.pulses(), QStringLiteral("count"), 0);
    report.Figure(name + QStringLiteral(".on_time_min"), timer.minMs(), QStringLiteral("ms"), 3);
    report.Figure(name + QStringLiteral(".on_time_max"), timer.maxMs(), QStringLiteral("ms"), 3,
                  Below(80.0));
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
    // About 23 s, as "program otp".
    if (selected(QStringLiteral("cli_slow_trace")) && !quick) {
        RunSlowTraceFigure(file, dir.path(), report);
    }
}

}  // namespace zv::bench

/*
 * Measures how fast the built command-line tool decodes long traces. A short trace is first
 * recorded from the tool's own stack driving three simulated devices. It is then copied end to end
 * into 10 MB and 100 MB files in a temporary directory. Each file is decoded in a child process
 * one or more times. The report gets each file's size, throughput and CPU per MB from the 0.5
 * quantile of the runs, the peak memory, and for the large file how far its peak memory grew over
 * the small one's.
 */
#include "bench/Figures.h"
#include "bench/Meter.h"
#include "bench/Report.h"
#include "device/Device.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/RecordingMessages.h"
#include "testing/TraceCopies.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace zv::bench {

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A stretch of the tool's traffic on three simulated devices, as --trace writes it: a search,
// the DATA page's reads and an EEPROM block, the status, the AUTH round.
QByteArray RecordedTrace(QString* error) {
    sim::SimOptions options;
    options.devices = 3;
    // A failed Create leaves its reason in `error`; the empty result returned here is what
    // RunDecodeFigures takes as failure.
    const std::unique_ptr<sim::Simulation> simulation = sim::Simulation::Create(options, error);
    if (!simulation) {
        return {};
    }
    VirtualClock clock;
    testing::RecordingMessages messages;
    QBuffer trace;
    trace.open(QIODevice::WriteOnly);
    {
        // The trace's own thread writes the buffer until the stack ends, which waits for it.
        BusStack stack(clock, messages, simulation->adapter(), &trace);
        if (!stack.OpenAdapter(error)) {
            return {};
        }
        const std::vector<RomId> found = SearchBus(stack.link());
        if (found.empty()) {
            *error = QStringLiteral("the search found no device");
            return {};
        }
        // Multiple-devices mode needs a selected ROM; the first device the search returns is the
        // one every later command addresses.
        stack.link().SetMode(AddressingMode::MultipleDevices);
        stack.link().SetSelectedRomId(found.front());
        Device& device = stack.device();
        device.ReadMemoryPage(0);
        // Page 0 is read with a fresh command and pages 1 to 3 continue it, so the trace holds one
        // read spanning four pages.
        for (int page = 1; page < 4; ++page) {
            device.ContinueReadPage();
        }
        device.ReadPage4(0);
        std::vector<int> eeprom(16);
        for (int a = 0; a < 16; ++a) {
            // Same formula as the page figures' Pattern with salt 3: address 5 gives (185 + 3) &
            // 0xFF = 188.
            eeprom[static_cast<std::size_t>(a)] = (a * 37 + 3) & 0xFF;
        }
        device.WriteMemoryBlock(MemoryArea::Eeprom, eeprom, {}, {});
        device.ReadEeprom(0);
        device.ReadStatus({});
        // The message stays all zero; only the traffic is recorded here and the digest's value is
        // never checked.
        std::array<int, kMessageBytes> message{};
        device.WriteMessage(message);
        device.WriteControl(kControlAuth);
        device.ReadControl();
        device.ReadDigest({});
    }
    // Any message box the stack raised during the run counts as a failure, with its texts joined
    // as the reason.
    if (!messages.shown.empty()) {
        *error = QStringLiteral("message box: ") + messages.texts().join(' ');
        return {};
    }
    return trace.data();
}

// Copies of the trace, each later than the one before, to at least `bytes`.
bool WriteLongTrace(const QByteArray& trace, qint64 bytes, const QString& path) {
    const testing::TraceCopies copies(trace, 2000.0);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray text;
    // The loop runs until the written bytes and the pending text together reach `bytes`; text goes
    // to the file in pieces of just over 1 MiB, so memory stays small however large the target.
    for (qint64 copy = 0; file.size() + text.size() < bytes; ++copy) {
        text += copies.Copy(copy);
        if (text.size() > kMiB) {
            file.write(text);
            text.clear();
        }
    }
    // The tail that never passed 1 MiB is written here; a short write or a failed flush returns
    // false, which the caller reports as "cannot write".
    return file.write(text) == text.size() && file.flush();
}

// ok stays false unless the child was reaped and exited with status 0; the other fields stay zero
// when it was not reaped.
struct Run {
    bool ok = false;
    double wall = 0.0;
    double cpu = 0.0;
    double peakMiB = 0.0;
};

// `zv3840 decode PATH` in a child process, its output thrown away: wall and CPU time, and its
// peak resident memory as the kernel counts it.
Run DecodeOnce(const QString& path) {
    const std::string program = ZV_CLI;
    const std::string file = path.toStdString();
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("decode"),
                          const_cast<char*>(file.c_str()), nullptr};
    // /dev/null replaces the child's standard output; O_CLOEXEC closes the original descriptor at
    // execv, leaving only the duplicate open.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The clock starts before fork, so the wall time includes starting the process.
    const double start = WallSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(null, STDOUT_FILENO);
        execv(argv[0], argv);
        // Reached only when execv fails; status 127 then makes ok false in the parent.
        _exit(127);
    }
    close(null);
    Run run;
    int status = 0;
    rusage usage{};
    // wait4 returns the child's own resource usage, so the CPU time and memory are the child's and
    // not this process's.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.wall = WallSeconds() - start;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // User plus system time: 1 s 600000 µs user and 0 s 500000 µs system give 1 + 1.1 = 2.1 s.
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in kilobytes, so 51200 becomes 50 MiB.
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

}  // namespace

void RunDecodeFigures(bool quick, Report& report) {
    QString error;
    const QByteArray trace = RecordedTrace(&error);
    if (trace.isEmpty()) {
        report.Failure(QStringLiteral("decode"), error);
        return;
    }
    QTemporaryDir dir;
    struct Size {
        const char* name;
        qint64 bytes;
        int repeats;
    };
    // The sizes run small first, which the peak-growth figure below depends on.
    const Size sizes[] = {{"decode_10mb", 10 * kMiB, 1},
                          {"decode_100mb", 100 * kMiB, quick ? 1 : 3}};
    double peakSmall = 0.0;
    for (const Size& size : sizes) {
        const QString name = QString::fromLatin1(size.name);
        const QString path = dir.filePath(name + QStringLiteral(".trace"));
        if (!WriteLongTrace(trace, size.bytes, path)) {
            report.Failure(name, QStringLiteral("cannot write ") + path);
            continue;
        }
        // MB here are 10^6 bytes while the targets were in MiB: the 10 MiB target gives at least
        // 10,485,760 bytes, about 10.5 MB.
        const double megabytes = static_cast<double>(QFile(path).size()) / 1e6;
        std::vector<double> walls;
        std::vector<double> cpus;
        double peak = 0.0;
        for (int i = 0; i < size.repeats; ++i) {
            const Run run = DecodeOnce(path);
            if (!run.ok) {
                report.Failure(name, QStringLiteral("zv3840 decode failed"));
                break;
            }
            walls.push_back(run.wall);
            cpus.push_back(run.cpu);
            peak = std::max(peak, run.peakMiB);
        }
        // A failed run breaks the loop early, so fewer results than repeats means no figures for
        // this size.
        if (walls.size() != static_cast<std::size_t>(size.repeats)) {
            continue;
        }
        const bool big = size.bytes >= 100 * kMiB;
        report.Figure(name + QStringLiteral(".trace_size"), megabytes, QStringLiteral("MB"), 1);
        // Throughput uses the 0.5 quantile of the wall times; only the 100 MB trace is held to a
        // target.
        report.Figure(name + QStringLiteral(".mb_per_s"), megabytes / Quantile(walls, 0.5),
                      QStringLiteral("MB/s"), 1,
                      big ? std::optional<Target>(AtLeast(100.0)) : std::nullopt);
        // Seconds per MB times 1000: 2 s of CPU over 100 MB gives 20 ms/MB.
        report.Figure(name + QStringLiteral(".cpu_per_mb"), Quantile(cpus, 0.5) / megabytes * 1e3,
                      QStringLiteral("ms/MB"), 2);
        report.Figure(name + QStringLiteral(".peak_memory"), peak, QStringLiteral("MiB"), 1);
        // peakSmall is set only by the 10 MB pass; if that pass failed, peakSmall stays 0 and the
        // growth figure is left out.
        if (big && peakSmall > 0.0) {
            // Streamed, ten times the trace takes no more memory.
            report.Figure(QStringLiteral("decode.peak_growth_10_to_100mb"), peak - peakSmall,
                          QStringLiteral("MiB"), 1, AtMost(8.0));
        } else {
            peakSmall = peak;
        }
    }
}

}  // namespace zv::bench

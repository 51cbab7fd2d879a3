// The signals that end the program and the programming pulse. Every case runs in a child process
// of its own (a death test): the handlers are the whole process's.
#include "link/Bus.h"
#include "link/StopSignals.h"
#include "link/Trace.h"
#include "testing/Files.h"
#include "testing/ScriptedAdapter.h"
#include "testing/SignalInPulse.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace zv {
namespace {

void Install() {
    QString error;
    if (!stop::InstallHandlers(&error)) {
        std::fprintf(stderr, "no handlers: %s\n", qPrintable(error));
        std::_Exit(99);
    }
}

// A bus on a scripted adapter whose first pulse receives the signal; the trace goes to a file.
struct SignalRig {
    SignalRig(int signal, int times, const QString& tracePath)
        : hook(scripted, signal, times), bus(hook, clock), traceFile(tracePath) {
        if (!traceFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            std::_Exit(98);
        }
        trace.emplace(&traceFile);
        bus.SetTrace(&*trace);
    }
    testing::ScriptedAdapter scripted;
    testing::SignalInPulse hook;
    VirtualClock clock;
    Bus bus;
    QFile traceFile;
    std::optional<Trace> trace;
};

// A second Ctrl-C while the voltage is on: the pulse runs its time, the switch-off goes out, and
// only then does the signal end the program, with its trace written up to the switch-off.
TEST(StopSignals, ASecondSignalInThePulseEndsTheProgramRightAfterTheSwitchOff) {
    QTemporaryDir dir;
    const QString tracePath = dir.filePath("p.trace");
    const auto child = [&] {
        Install();
        SignalRig rig(SIGINT, 2, tracePath);
        rig.bus.WriteByte(0x0F);
        rig.bus.ProgramPulse();
        rig.bus.WriteByte(0x55);  // never sent: the program has ended
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGINT), "W 0F\nSWITCH 1\nSWITCH 0\n$");
    EXPECT_EQ(testing::TraceFileOps(tracePath),
              (QStringList{"W 0F", "SWITCH 1", "WAIT 0.070", "SWITCH 0"}));
}

// The same for SIGTERM and SIGHUP, and a second signal outside the pulse ends the program at
// once, whatever its own thread is doing (here: sleeping), the trace written first.
TEST(StopSignals, ASecondSignalOutsideThePulseEndsTheProgramAtOnce) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        const QString tracePath = dir.filePath("p.trace");
        const auto inPulse = [&] {
            Install();
            SignalRig rig(signal, 2, tracePath);
            rig.bus.ProgramPulse();
            std::_Exit(1);
        };
        EXPECT_EXIT(inPulse(), ::testing::KilledBySignal(signal), "SWITCH 1\nSWITCH 0\n$");
        const auto outside = [&] {
            Install();
            SignalRig rig(signal, 0, tracePath);
            rig.bus.WriteByte(0xCC);
            std::raise(signal);
            std::raise(signal);
            for (;;) {
                ::pause();
            }
        };
        EXPECT_EXIT(outside(), ::testing::KilledBySignal(signal), "W CC\n$");
        EXPECT_EQ(testing::TraceFileOps(tracePath), QStringList{"W CC"});
    }
}

// The first signal only asks: the pulse and the program go on, the request is there to be seen
// and the event loop's pipe has a byte.
TEST(StopSignals, TheFirstSignalAsksAndThePulseRunsOn) {
    const auto child = [] {
        Install();
        SignalRig rig(SIGTERM, 1, QStringLiteral("/dev/null"));
        rig.bus.ProgramPulse();
        rig.bus.WriteByte(0x55);
        pollfd fd{stop::NotifierFd(), POLLIN, 0};
        const bool notified = ::poll(&fd, 1, 0) == 1;
        std::_Exit(*stop::Requested() == SIGTERM && notified ? 3 : 4);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(3), "SWITCH 1\nSWITCH 0\nW 55\n$");
}

// A program started with a signal ignored (nohup) keeps it ignored.
TEST(StopSignals, ASignalIgnoredAtStartStaysIgnored) {
    const auto child = [] {
        std::signal(SIGHUP, SIG_IGN);
        Install();
        std::raise(SIGHUP);
        std::raise(SIGHUP);
        std::_Exit(*stop::Requested() == 0 ? 5 : 6);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace zv

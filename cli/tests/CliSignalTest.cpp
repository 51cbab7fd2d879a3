// Signals reaching zv3840 while the programming voltage is on, on the simulated bus and over the
// serial master: the pulse always runs its time and is switched off before anything ends the
// run. Each case runs in a child process (a death test): signal handlers are the process's.
#include "cli/Cli.h"
#include "link/Clock.h"
#include "link/StopSignals.h"
#include "link/serial/SerialAdapter.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "testing/EmulatorProcess.h"
#include "testing/Files.h"
#include "testing/SignalInPulse.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace zv::cli {
namespace {

// Runs "zv3840 --trace TRACE --yes protect page0" on the adapter, with the signal raised
// `times` times right after the pulse is switched on, and ends the process with the run's status;
// what the run says goes to stderr after the bus's steps.
[[noreturn]] void ProtectWithSignal(Adapter& adapter, const QString& trace, int signal, int times) {
    QString error;
    if (!stop::InstallHandlers(&error)) {
        std::_Exit(99);
    }
    testing::SignalInPulse hook(adapter, signal, times);
    VirtualClock clock;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    Environment env;
    env.out = &outStream;
    env.err = &errStream;
    env.clock = &clock;
    env.stop = stop::Requested();
    env.adapters = [&hook](const Options&) { return std::make_unique<AdapterChoice>(hook); };
    const int status =
        Run({"zv3840", "--adapter", "sim", "--trace", trace, "--yes", "protect", "page0"}, env);
    errStream.flush();
    std::fprintf(stderr, "%s", qPrintable(err));
    std::_Exit(status);
}

class CliSignals : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            emulator_ = std::make_unique<testing::EmulatorProcess>(
                QStringLiteral(ZV_SERIAL_EMU),
                QStringList{QStringLiteral("--devices"), QStringLiteral("1"),
                            QStringLiteral("--auto-pulse")});
            ASSERT_TRUE(emulator_->ok());
        }
    }
    // Built in the child, where the run happens.
    std::unique_ptr<Adapter> MakeAdapter() {
        if (!GetParam()) {
            QString error;
            simulation_ = sim::Simulation::Create(sim::SimOptions{}, &error);
            return nullptr;
        }
        QString error;
        return serial::MakeSerialAdapter(emulator_->port() + QStringLiteral(",pulse=none"), &error);
    }
    Adapter& Chosen(std::unique_ptr<Adapter>& made) {
        return made ? *made : simulation_->adapter();
    }
    QString Trace() const { return dir_.filePath(QStringLiteral("p.trace")); }

    QTemporaryDir dir_;
    std::unique_ptr<testing::EmulatorProcess> emulator_;
    std::unique_ptr<sim::Simulation> simulation_;
};

// The first Ctrl-C inside the pulse: the pulse runs its time and is switched off, the bit reads
// back programmed (FE), and the run stops at its next wait, switching off once more: exit 130.
TEST_P(CliSignals, OneSignalInThePulseStopsTheRunAfterTheSwitchOff) {
    const auto child = [&] {
        std::unique_ptr<Adapter> made = MakeAdapter();
        ProtectWithSignal(Chosen(made), Trace(), SIGINT, 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(kInterrupted),
                "SWITCH 1\nSWITCH 0\nR FE\nRESET\nSWITCH 0\n"
                "zv3840: stopped; the programming pulse is off");
    const QStringList ops = testing::TraceFileOps(Trace());
    ASSERT_GE(ops.size(), 4);
    EXPECT_EQ(ops.mid(ops.indexOf("SWITCH 1"), 3),
              (QStringList{"SWITCH 1", "WAIT 0.070", "SWITCH 0"}));
    EXPECT_EQ(ops.last(), "SWITCH 0");
}

// A second signal inside the pulse (SIGTERM, then Ctrl-C): the program ends by it, but only once
// the voltage is off, and the trace says so.
TEST_P(CliSignals, ASecondSignalInThePulseEndsTheProgramOnlyAfterTheSwitchOff) {
    const auto child = [&] {
        std::unique_ptr<Adapter> made = MakeAdapter();
        ProtectWithSignal(Chosen(made), Trace(), SIGTERM, 2);
    };
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGTERM), "SWITCH 1\nSWITCH 0\n$");
    const QStringList ops = testing::TraceFileOps(Trace());
    ASSERT_GE(ops.size(), 3);
    EXPECT_EQ(ops.mid(ops.size() - 3), (QStringList{"SWITCH 1", "WAIT 0.070", "SWITCH 0"}));
}

INSTANTIATE_TEST_SUITE_P(Adapters, CliSignals, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "serial" : "simulated";
                         });

}  // namespace
}  // namespace zv::cli

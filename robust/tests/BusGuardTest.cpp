// The bus guard, proven on the real main window: random clicks, keys, menu commands and page
// switches while long commands run, many seeded runs. ZV_GUARD_SEED=n picks the first seed,
// ZV_GUARD_RUNS=n how many runs, ZV_GUARD_VERBOSE=1 lists every action; a failure names its seed
// and the actions that led to it.

#include "robust/tests/GuardRun.h"

#include <gtest/gtest.h>

#include <iostream>

namespace zv::robust {
namespace {

std::uint64_t FirstSeed() {
    return qEnvironmentVariableIsSet("ZV_GUARD_SEED")
               ? qEnvironmentVariable("ZV_GUARD_SEED").toULongLong()
               : 1;
}

int Runs(int ci) {
    return qEnvironmentVariableIsSet("ZV_GUARD_RUNS")
               ? qEnvironmentVariableIntValue("ZV_GUARD_RUNS")
               : ci;
}

TEST(BusGuard, NoTwoCommandsShareTheBusAndRefusedActionsChangeNothing) {
    GuardCounts total;
    const std::uint64_t first = FirstSeed();
    const int runs = Runs(60);
    for (std::uint64_t seed = first; seed < first + static_cast<std::uint64_t>(runs); ++seed) {
        GuardSettings settings;
        settings.seed = seed;
        GuardRun run(settings);
        run.Run();
        if (qEnvironmentVariableIntValue("ZV_GUARD_VERBOSE") != 0) {
            std::cout << "seed " << seed << ":\n  "
                      << run.actions().join(QStringLiteral("\n  ")).toStdString() << std::endl;
        }
        if (!run.violations().isEmpty()) {
            ADD_FAILURE() << "seed " << seed << " (rerun with ZV_GUARD_SEED=" << seed
                          << " ZV_GUARD_RUNS=1):\n  "
                          << run.violations().join(QStringLiteral("\n  ")).toStdString()
                          << "\nlast actions:\n  "
                          << run.actions()
                                 .mid(std::max(0, int(run.actions().size()) - 25))
                                 .join(QStringLiteral("\n  "))
                                 .toStdString();
        }
        const GuardCounts& c = run.counts();
        total.commands += c.commands;
        total.actions += c.actions;
        total.whileBusy += c.whileBusy;
        total.refused += c.refused;
        total.busOperations += c.busOperations;
    }
    std::cout << "bus guard: " << runs << " runs from seed " << first << ", " << total.commands
              << " long commands, " << total.actions << " random actions, " << total.whileBusy
              << " while a command ran, " << total.refused << " refused with a beep, "
              << total.busOperations << " bus operations checked" << std::endl;
    // The runs did reach the situations the guard is for.
    EXPECT_GT(total.whileBusy, 10 * runs);
    EXPECT_GT(total.refused, runs);
}

// The checker itself: with two windows, each with its own guard, on one device, clicks in the
// second window while the first one's command waits reach the bus. Both the operation check and
// the trace check must see it.
TEST(BusGuard, TheCheckerSeesInterleavingWhenTwoGuardsShareOneBus) {
    int fromWaitingCommand = 0;
    int interleavedTrace = 0;
    const int runs = 6;
    for (std::uint64_t seed = 1; seed <= runs; ++seed) {
        GuardSettings settings;
        settings.seed = seed;
        settings.windows = 2;
        settings.actionPerWait = 0.3;
        GuardRun run(settings);
        run.Run();
        const QString all = run.violations().join('\n');
        fromWaitingCommand += all.contains(QLatin1String("done while a command ran")) ? 1 : 0;
        interleavedTrace += all.contains(QLatin1String("two commands interleaved")) ? 1 : 0;
    }
    std::cout << "control, two guards on one bus: " << fromWaitingCommand << " of " << runs
              << " runs caught by the operation check, " << interleavedTrace
              << " by the trace check" << std::endl;
    EXPECT_GE(fromWaitingCommand, runs / 2);
    EXPECT_GE(interleavedTrace, runs / 2);
}

}  // namespace
}  // namespace zv::robust

// Every command of every page against the emulated zv3840 under each fault: a silent bus, bit
// errors from 1e-4 to 1e-1, the device leaving before each of the command's adapter operations,
// and the adapter failing at each of them. Each run must end, leave the tool usable, never show
// a success the device does not back, and show a message when it fails.
//
// ZV_SWEEP_FULL=1 sweeps every operation index and more seeds; ZV_SWEEP_SEED=n picks the first
// bit-error seed; ZV_SWEEP_VERBOSE=1 names each run before it starts (to find a crash).

#include "robust/tests/Scenarios.h"
#include "robust/tests/SweepRig.h"

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>

namespace zv::robust {
namespace {

struct SweepSettings {
    bool full = qEnvironmentVariableIntValue("ZV_SWEEP_FULL") != 0;
    bool verbose = qEnvironmentVariableIntValue("ZV_SWEEP_VERBOSE") != 0;
    std::uint64_t firstSeed = qEnvironmentVariableIsSet("ZV_SWEEP_SEED")
                                  ? qEnvironmentVariable("ZV_SWEEP_SEED").toULongLong()
                                  : 1;
    int seedsPerRate() const { return full ? 50 : 4; }
    // Operation indices swept in CI: every one up to this many, else the first and last 50
    // and an even sample between them.
    long sampleAbove() const { return full ? -1 : 1000; }
};

// How the runs of one fault mode ended.
struct Tally {
    int runs = 0;
    int done = 0;      // the effect is complete and nothing failed
    int reported = 0;  // a message or a failure verdict was shown
    int silent = 0;    // failed unseen where the protocol cannot see it; nothing claimed
    int escapes = 0;   // bit errors the CRC did not catch
    int violations = 0;

    std::string Line(const char* mode) const {
        std::string s = std::string(mode) + ": " + std::to_string(runs) + " runs, " +
                        std::to_string(done) + " done, " + std::to_string(reported) + " reported";
        if (silent > 0) {
            s += ", " + std::to_string(silent) + " unseen";
        }
        if (escapes > 0) {
            s += ", " + std::to_string(escapes) + " CRC escapes";
        }
        if (violations > 0) {
            s += ", " + std::to_string(violations) + " VIOLATIONS";
        }
        return s;
    }
};

struct RunReport {
    bool done = false;
    bool reported = false;
    bool silent = false;
    bool escape = false;
    QStringList problems;
    QStringList messages;
    QString differences;  // host and device, where bit errors made them differ
    long ops = 0;
    long waits = 0;
};

class Sweeper {
public:
    Sweeper(const Scenario& scenario, const SweepSettings& settings)
        : scenario_(scenario), settings_(settings) {}

    RunReport Run(const FaultSetting& fault, long opBudget, long waitBudget) {
        if (settings_.verbose) {
            std::cout << "run " << scenario_.command.toStdString() << " / "
                      << fault.Describe().toStdString() << std::endl;
        }
        SweepRig rig(fault, opBudget, waitBudget);
        scenario_.prepare(rig);
        rig.messages.Clear();
        scenario_.act(rig);
        const Judgement j = scenario_.judge(rig);

        RunReport r;
        r.ops = rig.hostSide().calls();
        r.waits = rig.waits();
        r.messages = rig.messages.texts();
        r.differences = rig.Differences();
        r.problems = j.problems;
        r.done = j.done;
        r.reported = !r.messages.isEmpty() || j.reportedOnPage;
        if (rig.Hung()) {
            r.problems
                << QStringLiteral("did not end: %1 operations, %2 waits").arg(r.ops).arg(r.waits);
        }
        if (QApplication::overrideCursor() != nullptr) {
            r.problems << QStringLiteral("busy pointer left on");
            while (QApplication::overrideCursor() != nullptr) {
                QApplication::restoreOverrideCursor();
            }
        }
        if (rig.session.Busy()) {
            r.problems << QStringLiteral("bus guard left held");
        }
        if (!rig.StillUsable()) {
            r.problems << QStringLiteral("a status read after the run failed");
        }
        // With bit errors a corrupted frame can pass the 8-bit CRC unseen; that is the protocol's
        // limit, not the tool's, and is counted apart. A run that showed a message saw the fault.
        const bool corrupted =
            fault.mode == FaultMode::BitErrors && rig.Corrupted() && r.messages.isEmpty();
        const bool leftUnseen = fault.mode == FaultMode::DeviceLeaves && scenario_.leavingUnseen;
        if (j.claimed && !j.claimHolds) {
            if (corrupted) {
                r.escape = true;
            } else if (leftUnseen) {
                r.silent = true;
            } else {
                r.problems << QStringLiteral("showed a success the device does not back");
            }
        }
        if (!j.done && !r.reported) {
            if ((scenario_.silentFailureAllowed && !j.claimed) || leftUnseen) {
                r.silent = true;
            } else if (corrupted) {
                r.escape = true;
            } else {
                r.problems << QStringLiteral("failed without a message");
            }
        }
        return r;
    }

    void Count(Tally& tally, const FaultSetting& fault, const RunReport& r) {
        ++tally.runs;
        if (!r.problems.isEmpty()) {
            ++tally.violations;
            if (++shownViolations_ <= kMaxShown) {
                ADD_FAILURE() << scenario_.command.toStdString() << " / "
                              << fault.Describe().toStdString() << ": "
                              << r.problems.join(QStringLiteral("; ")).toStdString()
                              << "\n  messages: "
                              << r.messages.join(QStringLiteral(" | ")).toStdString();
            }
        } else if (r.escape) {
            ++tally.escapes;
            std::cout << "  CRC escape: " << scenario_.command.toStdString() << " / "
                      << fault.Describe().toStdString() << ": " << r.differences.toStdString()
                      << std::endl;
        } else if (r.silent) {
            ++tally.silent;
        } else if (r.reported) {
            ++tally.reported;
        } else {
            ++tally.done;
        }
    }

    // 0..count, or a sample of it in CI.
    std::vector<long> Indices(long count) const {
        std::set<long> out;
        const long limit = settings_.sampleAbove();
        if (limit < 0 || count <= limit) {
            for (long n = 0; n <= count; ++n) {
                out.insert(n);
            }
        } else {
            for (long n = 0; n < 50; ++n) {
                out.insert(n);
                out.insert(count - n);
            }
            const long step = std::max(1L, count / 100);
            for (long n = 50; n < count - 50; n += step) {
                out.insert(n);
            }
        }
        return {out.begin(), out.end()};
    }

private:
    static constexpr int kMaxShown = 15;
    const Scenario& scenario_;
    const SweepSettings& settings_;
    int shownViolations_ = 0;
};

class FaultSweep : public ::testing::TestWithParam<int> {};

TEST_P(FaultSweep, EndsReportsAndNeverShowsAnUnverifiedSuccess) {
    const Scenario& scenario = AllScenarios()[static_cast<std::size_t>(GetParam())];
    const SweepSettings settings;
    Sweeper sweeper(scenario, settings);

    // The clean run: the command works, and tells how many operations it takes.
    const RunReport clean = sweeper.Run(FaultSetting{}, -1, -1);
    ASSERT_TRUE(clean.problems.isEmpty()) << clean.problems.join("; ").toStdString();
    if (scenario.cleanRunSucceeds) {
        ASSERT_TRUE(clean.done && clean.messages.isEmpty())
            << "clean run: " << clean.messages.join(" | ").toStdString();
    } else {
        ASSERT_TRUE(clean.reported && !clean.done) << "a doomed command must fail on a clean bus";
    }
    ASSERT_GT(clean.ops, 0);
    // Far more than any ending command needs; a command past it is looping.
    const long opBudget = 10 * clean.ops + 200;
    const long waitBudget = 10 * clean.waits + 200;

    Tally silent, bits, leaves, fails;
    {
        FaultSetting f;
        f.mode = FaultMode::Silent;
        sweeper.Count(silent, f, sweeper.Run(f, opBudget, waitBudget));
    }
    for (double rate : {1e-4, 1e-3, 1e-2, 1e-1}) {
        for (int i = 0; i < settings.seedsPerRate(); ++i) {
            FaultSetting f;
            f.mode = FaultMode::BitErrors;
            f.rate = rate;
            f.seed = settings.firstSeed + static_cast<std::uint64_t>(i);
            sweeper.Count(bits, f, sweeper.Run(f, opBudget, waitBudget));
        }
    }
    for (long n : sweeper.Indices(clean.ops)) {
        FaultSetting f;
        f.mode = FaultMode::DeviceLeaves;
        f.after = n;
        sweeper.Count(leaves, f, sweeper.Run(f, opBudget, waitBudget));
    }
    for (long n : sweeper.Indices(clean.ops)) {
        FaultSetting f;
        f.mode = FaultMode::AdapterFails;
        f.after = n;
        sweeper.Count(fails, f, sweeper.Run(f, opBudget, waitBudget));
    }

    std::cout << "sweep " << scenario.command.toStdString() << " (" << clean.ops << " ops clean) | "
              << silent.Line("silent bus") << " | " << bits.Line("bit errors") << " | "
              << leaves.Line("device leaves") << " | " << fails.Line("adapter fails") << std::endl;
}

std::vector<int> ScenarioIndices() {
    std::vector<int> out(AllScenarios().size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<int>(i);
    }
    return out;
}

std::string ScenarioName(const ::testing::TestParamInfo<int>& info) {
    std::string name;
    for (QChar ch : AllScenarios()[static_cast<std::size_t>(info.param)].command) {
        name += ch.isLetterOrNumber() ? static_cast<char>(ch.toLatin1()) : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweep, ::testing::ValuesIn(ScenarioIndices()),
                         ScenarioName);

}  // namespace
}  // namespace zv::robust

#pragma once

// One seeded session of an engineer who will not wait: the real main window on the emulated
// device and the virtual clock, long commands started from their buttons, and inside every wait
// of a running command (where the real clock handles window events) a chance of a random click,
// key, menu command or page switch. Every adapter operation is logged with the action it came
// from, so the log shows whether two commands ever shared the bus.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace zv::robust {

struct GuardSettings {
    std::uint64_t seed = 1;
    // 1: the tool as built. 2: the control: two main windows, each with its own bus guard, on one
    // device, so that the checker must see commands interleave.
    int windows = 1;
    int longCommands = 6;        // Write OTP, Read OTP, Generate Key, Read Status, at random
    double actionPerWait = 0.1;  // chance that the user acts during one wait
    int actionsPerCommand = 40;  // at most, so a run stays short
};

struct GuardCounts {
    int commands = 0;       // long commands started
    int actions = 0;        // random actions taken
    int whileBusy = 0;      // ... while a bus command was running
    int refused = 0;        // ... of which beeped
    int busOperations = 0;  // adapter operations logged
};

class GuardRun {
public:
    explicit GuardRun(const GuardSettings& settings);
    ~GuardRun();
    GuardRun(const GuardRun&) = delete;
    GuardRun& operator=(const GuardRun&) = delete;

    void Run();

    // What the checker found; empty when the guard held.
    const QStringList& violations() const;
    // The actions, in order, to replay a failing seed by reading.
    const QStringList& actions() const;
    const GuardCounts& counts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv::robust

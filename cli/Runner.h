#pragma once

#include "cli/Cli.h"
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/TerminalMessages.h"
#include "stack/CommandLine.h"

#include <memory>
#include <optional>
#include <vector>

namespace zv {
class BusStack;
}

namespace zv::cli {

class StoppableClock;

// Where a run goes, from the checked arguments.
struct DeviceChoice {
    std::optional<RomId> device;  // --device
    bool allDevices = false;
    std::optional<int> expectCount;                 // --expect N
    std::optional<std::vector<RomId>> expectedIds;  // --expect-ids FILE
};

// Opens the adapter, finds the devices the command is meant for and runs the job on each,
// printing one result per device (or one for the run while no device is known), whatever
// happens: refusals, a stop, an adapter fault, devices not reached.
class Runner {
public:
    Runner(Environment& env, const CommandEntry& entry, const Options& options,
           const DeviceChoice& devices, bool yes, Output& output);
    ~Runner();

    // Runs the job; returns the exit status.
    int Run(Job& job);
    // A command that needs no bus.
    int RunAlone(Job& job);

private:
    // The devices the job is meant for; nothing after the run's own record was printed (*status
    // then holds the exit status). An empty ID list with a value means "the single device,
    // addressed with Skip ROM".
    std::optional<std::vector<RomId>> Targets(BusStack& stack, int* status);
    // Readies the job for every target before any is touched; false after every target's
    // record (exit 2).
    bool ForEveryDevice(Job& job, const std::vector<RomId>& targets);
    // Runs the job on one device inside the bus guard and prints its record; returns its status.
    int RunOnDevice(Job& job, BusStack& stack, std::optional<RomId> id);
    // After a run that did not end: kInterrupted (the pulse switched off) or kAdapterFault.
    int Stopped(BusStack& stack);
    // The records of the devices the run stopped before.
    void NotReached(const std::vector<RomId>& ids, int status, const QString& why);
    // A failure of the run as a whole (no device known): the message on standard error, the
    // record on standard output.
    int RunFailure(int status, const Failure& failure);

    Environment& env_;
    const CommandEntry& entry_;
    const Options& options_;
    const DeviceChoice& devices_;
    bool yes_;
    Output& output_;
    TerminalMessages messages_;
    std::unique_ptr<StoppableClock> clock_;
};

// The adapter as the records name it: "sim", "serial:/dev/ttyUSB0,pulse=rts".
QString AdapterName(const Options& options);

}  // namespace zv::cli

#pragma once

#include "link/Adapter.h"
#include "sim/Zv3840State.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace zv::sim {

class VirtualBus;

// Faults for tests and demonstrations; applied by FaultAdapter around any adapter.
struct FaultOptions {
    bool silentBus = false;     // no device answers: reads give the idle level
    double bitErrorRate = 0.0;  // each bit read or written flips with this probability
    long leaveAfterOps = -1;    // the devices leave the bus after this many adapter operations
    long failAfterOps = -1;     // adapter calls raise AdapterError after this many operations
    std::uint64_t seed = 1;
};

struct SimOptions {
    // The first has the bus bytes 09 56 34 12 EF CD AB DE. kDevicesAsSaved: as many as the
    // state file holds, at least one.
    int devices = 1;
    static constexpr int kDevicesAsSaved = -1;
    // JSON; loaded at start, saved atomically after every change. Devices it holds come first;
    // fresh ones are added up to `devices`; a file holding more devices than that is refused.
    // Held for the simulation's life by an advisory lock (io::FileLock, "<file>.lock"): a file
    // another process uses is refused, so that two runs never save over each other.
    QString stateFile;
    std::uint64_t idSeed = 1;  // further devices' IDs
};

// The simulated bus master with its emulated devices: an adapter like any other.
// adapter() is a SimAdapter ("SIM0") over bus(), a WiredAndBus with one Zv3840Device per state.
class Simulation {
public:
    // nullptr and *error set when the state file exists but cannot be used, or (*inUse set too)
    // when another process holds it.
    static std::unique_ptr<Simulation> Create(const SimOptions& options, QString* error,
                                              bool* inUse = nullptr);
    ~Simulation();

    Adapter& adapter();
    VirtualBus& bus();
    int deviceCount() const;
    Zv3840State& device(int index);  // change it freely in tests; call Save() to persist
    bool Save(QString* error = nullptr);

private:
    Simulation();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Wraps any adapter (simulated or serial) and injects the faults.
std::unique_ptr<Adapter> MakeFaultAdapter(Adapter& inner, const FaultOptions& faults);

}  // namespace zv::sim

#pragma once

// One run of one page command on the emulated zv3840 behind a fault wrapper: everything a page
// needs, built fresh for each run so that no run sees another's state.
//
//   pages -> Bus -> host side (logs, op budget) -> fault wrapper -> device side (logs) -> sim

#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "pages/CommandReport.h"
#include "pages/PageContext.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/LoggingAdapter.h"
#include "testing/RecordingMessages.h"
#include "testing/UserInput.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QAbstractButton;
class QTableWidget;

namespace zv {
class AuthPage;
class DataPage;
class KeyPgmPage;
class RomCmdPage;
class StatusPage;
}  // namespace zv

namespace zv::robust {

using testing::AdapterOp;
using testing::LoggingAdapter;
using testing::OpText;

enum class FaultMode { None, Silent, BitErrors, DeviceLeaves, AdapterFails };

struct FaultSetting {
    FaultMode mode = FaultMode::None;
    double rate = 0.0;  // BitErrors
    long after = -1;    // DeviceLeaves, AdapterFails: operations before the fault
    std::uint64_t seed = 1;

    sim::FaultOptions Options() const;
    // "bit errors 1e-03 seed 7", "device leaves after 12 ops", ...
    QString Describe() const;
};

class SweepRig {
public:
    // opBudget / waitBudget: past these the command is taken to hang (negative: no limit).
    SweepRig(const FaultSetting& fault, long opBudget, long waitBudget);
    ~SweepRig();
    SweepRig(const SweepRig&) = delete;
    SweepRig& operator=(const SweepRig&) = delete;

    sim::Zv3840State& chip() { return simulation_->device(0); }
    const FaultSetting& fault() const { return fault_; }

    // What the pages saw, and what the device saw, operation by operation.
    LoggingAdapter& hostSide() { return *hostSide_; }
    LoggingAdapter& deviceSide() { return *deviceSide_; }
    // The budget stopped a command that did not end by itself.
    bool Hung() const { return hostSide_->exhausted() || waitsExhausted_; }
    long waits() const { return waits_; }
    // Some byte or bit differed between the two sides (bit errors only).
    bool Corrupted() const;
    // The device received some byte or bit other than the one sent.
    bool WriteCorrupted() const;
    // Where the two sides differ: "W 0E>0A R 3D<3F" (host>device for writes, host<device for
    // reads).
    QString Differences() const;

    // The pages, built on first use on one hidden window.
    DataPage& data();
    StatusPage& status();
    AuthPage& auth();
    KeyPgmPage& keyPgm();
    RomCmdPage& romCmd();

    // A named control of the window.
    template <typename W>
    W* find(const QString& name) {
        return window_.findChild<W*>(name);
    }

    // The tool after the run: the fault is gone, the device is still there. True when a status
    // read through the session works, so nothing was left held or half-done.
    bool StillUsable();

    testing::RecordingMessages messages;
    VirtualClock clock;

private:
    std::unique_ptr<sim::Simulation> simulation_;
    FaultSetting fault_;
    std::unique_ptr<LoggingAdapter> deviceSide_;
    std::unique_ptr<Adapter> faulty_;
    std::unique_ptr<LoggingAdapter> hostSide_;
    long waitBudget_;
    long waits_ = 0;
    bool waitsExhausted_ = false;

    BusStack stack_;

public:
    Bus& bus;
    Link& link;
    BusSession& session;
    CommandReport report;
    PageContext context;

private:
    QWidget window_;
    DataPage* data_ = nullptr;
    StatusPage* status_ = nullptr;
    AuthPage* auth_ = nullptr;
    KeyPgmPage* keyPgm_ = nullptr;
    RomCmdPage* romCmd_ = nullptr;
};

// Real input, as the engineer gives it.
using testing::ClickCell;
using testing::PressKey;
using testing::TypeText;

}  // namespace zv::robust

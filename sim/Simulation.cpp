#include "sim/Simulation.h"

#include <algorithm>

#include "io/FileLock.h"
#include "io/SystemNames.h"
#include "sim/FaultAdapter.h"
#include "sim/RomIds.h"
#include "sim/SimAdapter.h"
#include "sim/SimLog.h"
#include "sim/StateFile.h"
#include "sim/WiredAndBus.h"
#include "sim/Zv3840Device.h"

#include <deque>

Q_LOGGING_CATEGORY(lcSim, "zv3840.sim")

namespace zv::sim {

namespace {

void SetError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace

struct Simulation::Impl {
    QString stateFile;
    std::unique_ptr<io::FileLock> lock;
    // Fixed once built: the devices and the bus hold pointers into these.
    std::vector<Zv3840State> states;
    std::deque<Zv3840Device> devices;
    std::unique_ptr<WiredAndBus> bus;
    std::unique_ptr<SimAdapter> adapter;
    // A save that failed since the adapter last reported one.
    QString unreportedSaveError;

    void SaveAfterChange() {
        if (stateFile.isEmpty()) {
            return;
        }
        QString error;
        if (!WriteStateFile(stateFile, states, &error)) {
            qCWarning(lcSim).noquote() << error;
            unreportedSaveError = error;
        }
    }

    // A device that cannot keep its state must not look as if it did: the running adapter
    // call fails, so the command that changed the device reports it.
    void ReportSaveError() {
        if (!unreportedSaveError.isEmpty()) {
            const QString error = unreportedSaveError;
            unreportedSaveError.clear();
            throw AdapterError(error.toStdString());
        }
    }
};

Simulation::Simulation() : impl_(std::make_unique<Impl>()) {}

Simulation::~Simulation() = default;

std::unique_ptr<Simulation> Simulation::Create(const SimOptions& requested, QString* error,
                                               bool* inUse) {
    SimOptions options = requested;
    const bool asSaved = options.devices == SimOptions::kDevicesAsSaved;
    if (asSaved) {
        options.devices = 1;
    }
    if (options.devices < 0 || options.devices > kMaxDevices) {
        SetError(error, QStringLiteral("The simulated bus takes 0 to %1 devices, not %2.")
                            .arg(kMaxDevices)
                            .arg(options.devices));
        return nullptr;
    }
    std::vector<Zv3840State> states;
    std::unique_ptr<io::FileLock> lock;
    if (!options.stateFile.isEmpty()) {
        // Taken before the file is read: what is read is what this run goes on from.
        io::LockResult locked = io::LockResult::Failed;
        QString why;
        lock = io::FileLock::Beside(options.stateFile, &locked, &why);
        if (locked == io::LockResult::Busy) {
            SetError(error, QStringLiteral("The simulation state file %1 is in use by another "
                                           "program.")
                                .arg(io::ShownName(options.stateFile)));
            if (inUse != nullptr) {
                *inUse = true;
            }
            return nullptr;
        }
        if (locked == io::LockResult::Failed) {
            // A folder that takes no lock file takes no saves either: nothing can be lost.
            qCWarning(lcSim).noquote() << "no lock on the simulation state file:" << why;
        }
        bool exists = false;
        if (!ReadStateFile(options.stateFile, &states, &exists, &why)) {
            SetError(error, why);
            return nullptr;
        }
        if (asSaved) {
            options.devices = std::max(1, static_cast<int>(states.size()));
        }
        // Dropping saved devices would lose what was programmed into them at the next save.
        if (static_cast<int>(states.size()) > options.devices) {
            SetError(error, QStringLiteral("The simulation state file %1 holds %2 devices, "
                                           "more than the %3 asked for.")
                                .arg(io::ShownName(options.stateFile))
                                .arg(states.size())
                                .arg(options.devices));
            return nullptr;
        }
    }
    std::vector<RomId> ids;
    for (const Zv3840State& s : states) {
        ids.push_back(s.romId);
    }
    AddRomIds(ids, static_cast<std::size_t>(options.devices), options.idSeed);
    for (std::size_t i = states.size(); i < ids.size(); ++i) {
        states.push_back(Zv3840State::Fresh(ids[i]));
    }

    std::unique_ptr<Simulation> sim(new Simulation());
    Impl& impl = *sim->impl_;
    impl.stateFile = options.stateFile;
    impl.lock = std::move(lock);
    impl.states = std::move(states);
    std::vector<Zv3840Device*> onBus;
    for (Zv3840State& s : impl.states) {
        onBus.push_back(&impl.devices.emplace_back(s, [&impl] { impl.SaveAfterChange(); }));
    }
    impl.bus = std::make_unique<WiredAndBus>(std::move(onBus));
    impl.adapter = std::make_unique<SimAdapter>(*impl.bus, [&impl] { impl.ReportSaveError(); });
    return sim;
}

Adapter& Simulation::adapter() {
    return *impl_->adapter;
}

VirtualBus& Simulation::bus() {
    return *impl_->bus;
}

int Simulation::deviceCount() const {
    return static_cast<int>(impl_->states.size());
}

Zv3840State& Simulation::device(int index) {
    // The caller may change the ROM ID through the reference.
    impl_->bus->RomIdsChanged();
    return impl_->states.at(static_cast<std::size_t>(index));
}

bool Simulation::Save(QString* error) {
    if (impl_->stateFile.isEmpty()) {
        SetError(error, QStringLiteral("No simulation state file was given."));
        return false;
    }
    QString why;
    if (!WriteStateFile(impl_->stateFile, impl_->states, &why)) {
        SetError(error, why);
        return false;
    }
    return true;
}

std::unique_ptr<Adapter> MakeFaultAdapter(Adapter& inner, const FaultOptions& faults) {
    return std::make_unique<FaultAdapter>(inner, faults);
}

}  // namespace zv::sim

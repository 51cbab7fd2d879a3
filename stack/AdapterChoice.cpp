#include "stack/AdapterChoice.h"

#include "sim/Simulation.h"
#include "stack/SerialAdapter.h"

namespace zv {

AdapterChoice::AdapterChoice(const Options& options) {
    switch (options.adapter) {
        case AdapterKind::None:
            break;
        case AdapterKind::Sim: {
            sim::SimOptions simOptions;
            simOptions.devices = options.simDevices.value_or(
                options.simState.isEmpty() ? 1 : sim::SimOptions::kDevicesAsSaved);
            simOptions.stateFile = options.simState;
            QString error;
            simulation_ = sim::Simulation::Create(simOptions, &error);
            if (simulation_ != nullptr) {
                chosen_ = &simulation_->adapter();
            } else {
                problem_ = QStringLiteral("The simulated bus could not be started: %1").arg(error);
            }
            break;
        }
        case AdapterKind::Serial:
            serialPort_ = options.serialPort;
            owned_ = BuildSerialAdapter(options, &problem_);
            chosen_ = owned_.get();
            break;
    }
}

AdapterChoice::AdapterChoice(std::unique_ptr<Adapter> adapter)
    : owned_(std::move(adapter)), chosen_(owned_.get()) {}

AdapterChoice::AdapterChoice(Adapter& adapter) : chosen_(&adapter) {}

AdapterChoice::~AdapterChoice() = default;

bool AdapterChoice::Open(QString* problem) {
    if (chosen_ == nullptr) {
        *problem = problem_;
        return false;
    }
    try {
        opened_ = OpenFirstFreeDevice(*chosen_);
        if (!opened_) {
            *problem = chosen_->OpenError();
        }
    } catch (const AdapterError& e) {
        opened_ = false;
        *problem = QString::fromUtf8(e.what());
    }
    return opened_;
}

QString AdapterChoice::Description() const {
    if (!opened_) {
        return QStringLiteral("No adapter");
    }
    if (simulation_ != nullptr) {
        const int devices = simulation_->deviceCount();
        return devices == 1 ? QStringLiteral("Simulated bus, 1 device")
                            : QStringLiteral("Simulated bus, %1 devices").arg(devices);
    }
    if (!serialPort_.isEmpty()) {
        return QStringLiteral("Serial port ") + serialPort_;
    }
    return QStringLiteral("Adapter opened");
}

Adapter& AdapterChoice::Current() {
    if (opened_) {
        return *chosen_;
    }
    return null_;
}

}  // namespace zv

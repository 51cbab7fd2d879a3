/*
 * Builds the adapter named on the command line through its adapter table row, or wraps one handed
 * in, then opens it once. A failure while building or opening leaves the reason for the caller.
 * Current then returns the null adapter, so code behind it always has an adapter to call.
 */
#include "stack/AdapterChoice.h"

#include "sim/Simulation.h"
#include "stack/AdapterTable.h"

namespace zv {

AdapterChoice::AdapterChoice(const Options& options) {
    // With no adapter named, chosen_ stays nullptr, and Open fails with an empty problem.
    if (options.adapter.isEmpty()) {
        return;
    }
    const AdapterRow* row = FindAdapter(options.adapter);
    if (row == nullptr) {
        problem_ = QStringLiteral("There is no adapter named \"%1\".").arg(options.adapter);
        return;
    }
    // The factory may fill problem_ and leave made.adapter nullptr. Open then reports that
    // problem_.
    MadeAdapter made = row->make(options, &problem_);
    simulation_ = std::move(made.simulation);
    owned_ = std::move(made.owned);
    chosen_ = made.adapter;
    description_ = made.description;
    badOptions_ = made.badOptions;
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
        // An AdapterError thrown while opening counts as not opened, and its text becomes the
        // problem.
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
    return description_.isEmpty() ? QStringLiteral("Adapter opened") : description_;
}

Adapter& AdapterChoice::Current() {
    if (opened_) {
        return *chosen_;
    }
    return null_;
}

}  // namespace zv

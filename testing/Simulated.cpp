/*
 * Creates a simulation from options and turns a failed creation into a std::runtime_error that
 * carries the reported error text.
 */
#include "testing/Simulated.h"

#include <stdexcept>

namespace zv::testing {

std::unique_ptr<sim::Simulation> MakeSimulation(const sim::SimOptions& options) {
    QString error;
    std::unique_ptr<sim::Simulation> simulation = sim::Simulation::Create(options, &error);
    if (!simulation) {
        throw std::runtime_error("simulation: " + error.toStdString());
    }
    return simulation;
}

}  // namespace zv::testing

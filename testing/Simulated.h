#pragma once

#include "sim/Simulation.h"

#include <memory>

namespace zv::testing {

// The simulated bus, its adapter not opened yet. Throws std::runtime_error when it cannot be
// made: nothing built on it could run.
std::unique_ptr<sim::Simulation> MakeSimulation(const sim::SimOptions& options = {});

}  // namespace zv::testing

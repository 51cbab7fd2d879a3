#pragma once

#include "link/Adapter.h"
#include "stack/CommandLine.h"

#include <QString>

#include <memory>

namespace zv {

// The hook for the serial-port bus master: builds the adapter for "--adapter
// serial:PORT[,pulse=...]" (options.serialArgument, already checked and split into serialPort and
// pulse). The adapter is only built here; the start-up opens it like any other. Returns nullptr
// with *problem set when no serial adapter can be built.
std::unique_ptr<Adapter> BuildSerialAdapter(const Options& options, QString* problem);

}  // namespace zv

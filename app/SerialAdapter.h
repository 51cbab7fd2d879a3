#pragma once

#include "app/CommandLine.h"
#include "link/Adapter.h"

#include <QString>

#include <memory>

namespace zv {

// The hook for the serial-port bus master: builds the adapter for "--adapter serial:PORT". The
// adapter is only built here; it is opened by the start-up like any other. Returns nullptr with
// *problem set when no serial adapter can be built.
std::unique_ptr<Adapter> MakeSerialAdapter(const QString& port, PulseLine pulse, QString* problem);

}  // namespace zv

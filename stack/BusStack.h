#pragma once

#include "device/Device.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "ops/Observer.h"
#include "stack/AdapterChoice.h"

#include <QString>

#include <memory>
#include <optional>

class QIODevice;

namespace zv {

class Clock;
class Messages;

// Everything the pages and the command line reach the device through: the adapter, the bus with
// LastByte, the ROM commands and addressing, the device commands and the one-command-at-a-time
// guard. Created once; the clock and the message boxes come from outside so that tests can hand
// in their virtual clock and recorded messages, and the command line its terminal ones.
class BusStack {
public:
    // traceOut: where the trace goes (not owned), nullptr for none.
    BusStack(Clock& clock, Messages& messages, std::unique_ptr<AdapterChoice> adapters,
             QIODevice* traceOut = nullptr);
    // On an adapter owned elsewhere (tests, the benchmark); OpenAdapter still opens it.
    BusStack(Clock& clock, Messages& messages, Adapter& adapter, QIODevice* traceOut = nullptr);
    BusStack(const BusStack&) = delete;
    BusStack& operator=(const BusStack&) = delete;

    // Start-up step 1: opens the adapter once and points the bus at it (or at the null adapter
    // when none opened). The bus events (the trace, the monitor) count their time from here.
    bool OpenAdapter(QString* problem);

    Bus& bus() { return bus_; }
    Link& link() { return link_; }
    Device& device() { return device_; }
    BusSession& session() { return session_; }
    Messages& messages() { return messages_; }
    AdapterChoice& adapters() { return *adapters_; }
    // What the operations run on.
    OpTarget target() { return {bus_, link_, device_, messages_}; }

private:
    Clock& clock_;
    Messages& messages_;
    std::unique_ptr<AdapterChoice> adapters_;
    std::optional<Trace> trace_;
    Bus bus_;
    Link link_;
    Device device_;
    BusSession session_;
};

}  // namespace zv

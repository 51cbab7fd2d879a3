#pragma once

#include "link/Adapter.h"

#include <atomic>
#include <memory>
#include <thread>

namespace zv::sim {
class VirtualBus;
}
namespace zv::tools {
class PseudoTerminal;
class SerialEmulator;
}  // namespace zv::tools

namespace zv::bench {

// The serial bus master on a pseudo-terminal whose far end the device emulator serves from a
// thread of its own, holding every answer latencyMs as a USB serial adapter would. The emulator
// touches the devices only while it answers, and every answer is back before a command ends, so
// the devices can be prepared and checked between commands. Throws std::runtime_error when the
// pseudo-terminal cannot be opened or the adapter cannot be built; the caller opens the adapter.
class SerialLink {
public:
    SerialLink(sim::VirtualBus& bus, int latencyMs);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    Adapter& adapter() { return *adapter_; }

private:
    std::unique_ptr<tools::PseudoTerminal> pty_;
    std::unique_ptr<tools::SerialEmulator> emulator_;
    std::atomic<bool> stop_{false};
    std::thread serving_;
    std::unique_ptr<Adapter> adapter_;
};

}  // namespace zv::bench

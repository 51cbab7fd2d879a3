/*
 * Builds the serial path in order: a pseudo-terminal, then an emulator serving its far end from a
 * thread, then the serial adapter opened on the slave path. The thread runs until stop_ is set.
 * Both the destructor and a failing constructor set stop_ and join before the members go away.
 */
#include "bench/SerialLink.h"

#include "link/serial/SerialAdapter.h"
#include "tools/PseudoTerminal.h"
#include "tools/SerialEmulator.h"

#include <stdexcept>

namespace zv::bench {

SerialLink::SerialLink(sim::VirtualBus& bus, int latencyMs) {
    QString error;
    pty_ = tools::PseudoTerminal::Open(&error);
    if (pty_ == nullptr) {
        throw std::runtime_error("no pseudo-terminal: " + error.toStdString());
    }
    tools::EmulatorOptions options;
    options.latencyMs = latencyMs;
    emulator_ = std::make_unique<tools::SerialEmulator>(*pty_, bus, options);
    // A short poll, so that the thread sees the stop soon.
    serving_ = std::thread([this] {
        // The loop also ends when ServeOnce returns false.
        while (!stop_ && emulator_->ServeOnce(20)) {
        }
    });
    adapter_ = serial::MakeSerialAdapter(pty_->slavePath() + QStringLiteral(",pulse=none"), &error);
    if (adapter_ == nullptr) {
        // The thread must be stopped and joined before throwing, since a joinable std::thread
        // destroyed during unwinding terminates the program.
        stop_ = true;
        serving_.join();
        throw std::runtime_error("serial port: " + error.toStdString());
    }
}

SerialLink::~SerialLink() {
    stop_ = true;
    serving_.join();
}

}  // namespace zv::bench

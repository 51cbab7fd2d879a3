#pragma once

#include <QByteArray>

#include <chrono>
#include <deque>

namespace zv::sim {
class VirtualBus;
}

namespace zv::tools {

class PseudoTerminal;

struct EmulatorOptions {
    // The programming voltage cannot cross a pseudo-terminal: with this set, the devices get a
    // pulse after every batch of characters answered, i.e. between any two round trips of the
    // bus master. A device acts on it only where it waits for one.
    bool autoPulse = false;
    // Faults, counted in characters answered (the first is 1); -1 for none.
    long muteAfter = -1;  // answers this many, then reads on without answering
    long exitAfter = -1;  // answers this many, then closes the port (the port vanishes)
    long garbleAt = -1;   // the echo of this character is one that no wire can produce
    // Every answer is held this long before it goes back, as the latency timer of a USB serial
    // adapter holds it (1 to 16 ms). The bus is played when the characters arrive.
    int latencyMs = 0;
};

// Serves the bus master on the slave side of a pseudo-terminal: every character is a reset
// (at a reset rate) or a time slot (at a slot rate), played on the virtual bus; the echo goes
// back as the wire would have shaped it.
class SerialEmulator {
public:
    SerialEmulator(PseudoTerminal& pty, sim::VirtualBus& bus, const EmulatorOptions& options)
        : pty_(pty), bus_(bus), options_(options) {}

    // Serves until the port is closed (exitAfter) or the pseudo-terminal hangs up.
    void Run();
    // Waits up to timeoutMs for characters and answers them; false when serving has ended.
    bool ServeOnce(int timeoutMs);
    // The echoes of the given characters sent at the given rate; drives the bus.
    QByteArray Answer(const QByteArray& chars, int baud);

    long answered() const { return answered_; }

private:
    using Moment = std::chrono::steady_clock::time_point;
    struct Held {
        Moment due;
        QByteArray echo;
    };
    // Sends the held answers that are due, or all of them (each at its time) when `all`; false
    // when the port could not take them.
    bool Release(bool all);

    PseudoTerminal& pty_;
    sim::VirtualBus& bus_;
    EmulatorOptions options_;
    long answered_ = 0;
    bool ended_ = false;
    std::deque<Held> held_;
};

}  // namespace zv::tools

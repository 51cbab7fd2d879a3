#pragma once

#include <functional>

namespace zv {

class Messages;

// One bus command at a time. Every handler that talks to the device runs its command through
// Run(). While a command runs (it may be waiting in the event loop), any other Run() is refused
// with the system beep and changes nothing. An AdapterError ends the command with a message
// naming the adapter fault; a WaitAborted (the program is closing) ends it silently.
class BusSession {
public:
    explicit BusSession(Messages& messages) : messages_(messages) {}

    // True when the command ran to its end; false when it was refused or stopped by the adapter.
    bool Run(const std::function<void()>& command);
    bool Busy() const { return busy_; }

private:
    Messages& messages_;
    bool busy_ = false;
};

}  // namespace zv

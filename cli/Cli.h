#pragma once

#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <memory>

class QTextStream;

namespace zv {

class AdapterChoice;
class Clock;
struct Options;

namespace cli {

// What the command line runs with; tests hand in their own streams, clock and adapters.
struct Environment {
    QTextStream* out = nullptr;
    QTextStream* err = nullptr;
    QString adapterVariable;    // ZV3840_ADAPTER
    QString keyVariable;        // ZV3840_KEY
    QTextStream* in = nullptr;  // standard input (--key -); may be null
    bool errIsTerminal = false;
    Clock* clock = nullptr;  // nullptr: a SleepClock
    // Builds the adapter choice from the options; unset: AdapterChoice(options).
    std::function<std::unique_ptr<AdapterChoice>(const Options&)> adapters;
    // Set (by the interrupt handler) to stop the run at its next wait; may be null.
    const volatile std::sig_atomic_t* stop = nullptr;
};

// Exit status of a run stopped by an interrupt (128 + SIGINT, as shells report it). The other
// statuses are in Command.h.
inline constexpr int kInterrupted = 130;

// Runs `zv3840 ARGUMENTS` (arguments[0] is the program) and returns the exit status. A run
// stopped by environment.stop switches the programming pulse off, says so and returns
// kInterrupted.
int Run(const QStringList& arguments, Environment& environment);

// zv3840 --help as it prints it.
QString HelpText();

}  // namespace cli
}  // namespace zv

#pragma once

#include <QString>
#include <QStringList>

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
    QString adapterVariable;  // ZV3840_ADAPTER
    bool errIsTerminal = false;
    Clock* clock = nullptr;  // nullptr: a SleepClock
    // Builds the adapter choice from the options; unset: AdapterChoice(options).
    std::function<std::unique_ptr<AdapterChoice>(const Options&)> adapters;
};

// Runs `zv3840 ARGUMENTS` (arguments[0] is the program) and returns the exit status.
int Run(const QStringList& arguments, Environment& environment);

}  // namespace cli
}  // namespace zv

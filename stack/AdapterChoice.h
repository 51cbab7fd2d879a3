#pragma once

#include "link/Adapter.h"
#include "stack/CommandLine.h"

#include <QString>

#include <memory>

namespace zv {

namespace sim {
class Simulation;
}

// Shown when no adapter opened (the window's start-up, the command line's exit 3).
inline const QString kUsbError =
    QStringLiteral("USB Error. Insure USB cable is connected and Driver is working");

// The adapter the command line chose, and the null adapter that stands in when it is missing or
// does not open. Built before the window; opened once by the start-up and never closed.
class AdapterChoice {
public:
    // Builds the chosen adapter through its row of the adapter table. Building can fail (a bad
    // simulation state file, no serial support); the reason is kept for the start-up's USB error.
    explicit AdapterChoice(const Options& options);
    // Takes a ready-made adapter (tests, other front ends).
    explicit AdapterChoice(std::unique_ptr<Adapter> adapter);
    // Uses an adapter owned elsewhere, which must outlive this (tests, the benchmark).
    explicit AdapterChoice(Adapter& adapter);
    ~AdapterChoice();
    AdapterChoice(const AdapterChoice&) = delete;
    AdapterChoice& operator=(const AdapterChoice&) = delete;

    // Lists the free adapters and opens the first one. False when none opened; *problem then
    // says why when there is more to say than the USB error (may be empty). Adapter errors
    // during the open count as not opened.
    bool Open(QString* problem);

    // The opened adapter; the null adapter until one has opened, or when none did.
    Adapter& Current();

    // What the tool is talking to, in words for the status bar: "Simulated bus, 1 device",
    // "Serial port /dev/ttyUSB0", "No adapter".
    QString Description() const;

    // Why the options cannot be used (a simulation state file that is not one), or empty. A
    // mistake in what was given, refused at start, unlike an adapter that is missing or busy
    // (another program holds the port or the state file), which the start-up reports.
    QString OptionsProblem() const { return badOptions_ ? problem_ : QString(); }

    // The simulation behind "--adapter sim", for tests and demonstrations; nullptr otherwise.
    sim::Simulation* simulation() { return simulation_.get(); }

private:
    std::unique_ptr<sim::Simulation> simulation_;
    std::unique_ptr<Adapter> owned_;
    Adapter* chosen_ = nullptr;  // nullptr: nothing is listed as free
    NullAdapter null_;
    QString problem_;
    QString description_;
    bool badOptions_ = false;
    bool opened_ = false;
};

}  // namespace zv

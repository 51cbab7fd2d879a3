#pragma once

#include "link/Adapter.h"
#include "stack/CommandLine.h"

#include <QString>

#include <memory>
#include <vector>

namespace zv {

namespace sim {
class Simulation;
}

// What an adapter's factory made. adapter is nullptr when nothing could be made; the factory's
// *problem then says why.
struct MadeAdapter {
    std::unique_ptr<sim::Simulation> simulation;  // the simulated bus, which owns its adapter
    std::unique_ptr<Adapter> owned;
    Adapter* adapter = nullptr;
    // What the status bar calls it once opened: "Simulated bus, 1 device", "Serial port COM3".
    QString description;
    // Nothing was made because of what the options name (a simulation state file that cannot be
    // used): a mistake to refuse at start, unlike an adapter that is missing or busy.
    bool badOptions = false;
};

// One bus master the programs can be started with: "--adapter NAME" or "--adapter NAME:SETTING".
struct AdapterRow {
    QString name;   // "sim", "serial"
    QString form;   // as the help writes it: "serial:PORT[,pulse=rts|dtr|none]"
    QString brief;  // as a refusal names it: "serial:PORT"
    QString help;   // what it is, after "for": "a serial-port bus master"
    bool takesSetting = false;
    // Checks the setting when the command line is read; empty when it is fine, else what is wrong.
    QString (*check)(const QString& setting) = nullptr;
    // Builds the adapter (not opened yet) from the options.
    MadeAdapter (*make)(const Options& options, QString* problem) = nullptr;
};

// Every adapter, in the order the help lists them.
const std::vector<AdapterRow>& AdapterTable();

// The row whose name this is; nullptr for none.
const AdapterRow* FindAdapter(const QString& name);

}  // namespace zv

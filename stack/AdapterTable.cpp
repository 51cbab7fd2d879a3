/*
 * Holds the table of bus masters that the command line accepts, with the setting check and the
 * factory behind each row. FindAdapter finds a row by name. The row's check validates a setting
 * when the command line is read, and make later builds the adapter, unopened, filling MadeAdapter
 * with its owner, the pointer to use and the status-bar text.
 */
#include "stack/AdapterTable.h"

#include "link/serial/SerialAdapter.h"
#include "sim/Simulation.h"

namespace zv {

namespace {

MadeAdapter MakeSim(const Options& options, QString* problem) {
    sim::SimOptions simOptions;
    // An explicit count wins. Without one, the bus has 1 device when there is no state file, and
    // otherwise takes the file's count.
    simOptions.devices = options.simDevices.value_or(
        options.simState.isEmpty() ? 1 : sim::SimOptions::kDevicesAsSaved);
    simOptions.stateFile = options.simState;
    QString error;
    MadeAdapter made;
    bool inUse = false;
    made.simulation = sim::Simulation::Create(simOptions, &error, &inUse);
    if (made.simulation == nullptr) {
        *problem = QStringLiteral("The simulated bus could not be started: %1").arg(error);
        // A file held by another simulation is a busy adapter, not a bad option.
        made.badOptions = !inUse;
        return made;
    }
    // The simulation owns this adapter, so made.owned stays empty.
    made.adapter = &made.simulation->adapter();
    const int devices = made.simulation->deviceCount();
    made.description = devices == 1 ? QStringLiteral("Simulated bus, 1 device")
                                    : QStringLiteral("Simulated bus, %1 devices").arg(devices);
    return made;
}

// "PORT[,pulse=rts|dtr|none]", in the command line's words; the adapter reads it again.
QString CheckSerial(const QString& setting) {
    const QStringList parts = setting.split(QLatin1Char(','));
    // An empty setting, or one like ",pulse=rts", has an empty first part and is refused.
    if (parts.first().isEmpty()) {
        return QStringLiteral("--adapter serial: needs a port, e.g. serial:/dev/ttyUSB0");
    }
    bool pulseSeen = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // After the port, only one pulse= part is allowed. "COM3,pulse=rts,pulse=dtr" fails on the
        // second.
        if (!part.startsWith(QLatin1String("pulse=")) || pulseSeen) {
            return QStringLiteral("--adapter: unknown or repeated serial setting \"%1\"").arg(part);
        }
        pulseSeen = true;
        // Drops the six characters of "pulse=".
        const QString line = part.mid(6);
        if (line != QLatin1String("rts") && line != QLatin1String("dtr") &&
            line != QLatin1String("none")) {
            return QStringLiteral("--adapter: pulse must be rts, dtr or none, not \"%1\"")
                .arg(line);
        }
    }
    return {};
}

MadeAdapter MakeSerial(const Options& options, QString* problem) {
    MadeAdapter made;
    // The factory gets the whole setting and fills problem when it fails, leaving owned, and so
    // adapter, null.
    made.owned = serial::MakeSerialAdapter(options.adapterSetting, problem);
    made.adapter = made.owned.get();
    made.description =
        QStringLiteral("Serial port ") + options.adapterSetting.section(QLatin1Char(','), 0, 0);
    return made;
}

}  // namespace

const std::vector<AdapterRow>& AdapterTable() {
    // clang-format off
    static const std::vector<AdapterRow> rows = {
        {"sim", "sim", "sim", "the built-in simulated bus", false, nullptr, MakeSim},
        {"serial", "serial:PORT[,pulse=rts|dtr|none]", "serial:PORT", "a serial-port bus master",
         true, CheckSerial, MakeSerial},
    };
    // clang-format on
    return rows;
}

const AdapterRow* FindAdapter(const QString& name) {
    for (const AdapterRow& row : AdapterTable()) {
        // An exact, case-sensitive match on the name.
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace zv

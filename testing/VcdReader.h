#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace zv::testing {

// A Value Change Dump read back, for checking the waveforms the tool writes: one-bit signals
// only, each by its name, with every change in time order.
struct VcdChange {
    long long time = 0;
    char value = '0';  // '0', '1', 'x' or 'z'
};

struct VcdDump {
    QString timescale;  // as written, spaces removed: "1us"
    std::map<QString, std::vector<VcdChange>> wires;
    long long end = 0;  // the last time stamp
};

// Reads the dump; nothing, with *error saying where, for anything it does not take (vectors,
// times that go back, a value for an undeclared signal).
std::optional<VcdDump> ReadVcd(const QByteArray& text, QString* error);

}  // namespace zv::testing

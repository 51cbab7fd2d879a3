#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zv {

struct Options {
    // The adapter's name in the table (stack/AdapterTable.h): "sim", "serial". Empty: none is
    // listed as free, so the start-up shows the USB error and goes on with the null adapter.
    QString adapter;
    QString adapterSetting;  // what followed "NAME:", e.g. "/dev/ttyUSB0,pulse=dtr"
    // Sim only, 0 to kMaxSimDevices. Unset: one device, or as many as the state file holds.
    std::optional<int> simDevices;
    QString simState;   // Sim only; empty: nothing kept between runs
    QString traceFile;  // empty: no trace
};

struct CommandLine {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Run;
    Options options;
    QString text;  // the help text, or what is wrong with the arguments
};

// Reads the program's arguments (arguments[0] is the program; file names as io::NameFromSystem
// gives them). Prints nothing, never exits; looks at the file system only to refuse a trace file
// that is the simulation state file (io::SameFile: links, chains of dangling links included).
CommandLine ParseCommandLine(const QStringList& arguments);

// The arguments without the window system's own options (-platform NAME, -style=NAME, ...), which
// QApplication would take out: for checking the tool's options before any window system starts.
QStringList WithoutToolkitOptions(const QStringList& arguments);

// 0 is an empty bus, where no device answers.
inline constexpr int kMaxSimDevices = 100000;

}  // namespace zv

#pragma once

#include "app/AboutBox.h"
#include "app/MainWindow.h"
#include "link/Clock.h"
#include "pages/QtMessages.h"
#include "stack/BusStack.h"
#include "stack/CommandLine.h"

#include <memory>

class QIODevice;
class QSocketNotifier;

namespace zv {

// The program: every long-lived object, created once in main and handed down by reference.
// Members are built in this order and torn down the other way, so the window goes before the
// bus objects its pages use.
class Tool {
public:
    // traceOut: the open trace file (not owned), nullptr for none.
    Tool(const Options& options, QIODevice* traceOut);
    // With the adapters already built (and so a simulation state file already read): main opens
    // the trace file only after that, so the trace can never clobber the state.
    Tool(std::unique_ptr<AdapterChoice> adapters, QIODevice* traceOut);
    ~Tool();

    // Splash, load sequence, main window, event loop; returns the exit code (128 + the signal's
    // number when a signal ended it).
    int Run();

    MainWindow& window() { return window_; }
    EventLoopClock& clock() { return clock_; }
    AboutBox& about() { return about_; }
    BusStack& stack() { return stack_; }

private:
    void Close();
    // After the window: the trace written out, a failure of it on stderr; the exit code.
    int Finish(int code);
    // A message box now could open inside a bus operation: it waits until no command runs.
    void ReportWhenIdle(const QString& text);

    EventLoopClock clock_;
    QtMessages messages_;
    BusStack stack_;
    AboutBox about_;
    MainWindow window_;
    // The signals that end the program (link/StopSignals.h), when main caught them: each closes
    // the window as its close box does. Never inside the programming pulse, which runs no
    // events.
    std::unique_ptr<QSocketNotifier> stopSignals_;
};

}  // namespace zv

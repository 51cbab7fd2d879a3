#pragma once

// What the device page tests stand on: the emulated zv3840 behind a tap that records the bus
// traffic and can spoil a byte read, the virtual clock, recorded message boxes and a PageContext
// built from them.

#include "device/Device.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "messages/ForwardingMessages.h"
#include "pages/CommandReport.h"
#include "pages/PageContext.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/RecordingMessages.h"
#include "testing/TapAdapter.h"

#include <QBuffer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zv::testing {

// Passes everything on to RecordingMessages and also keeps what each file dialog was opened with.
class DialogLog final : public ForwardingMessages {
public:
    struct Dialog {
        QString kind;  // "open" or "save"
        QString title;
        QString typeList;
        QString initialName;
    };
    explicit DialogLog(RecordingMessages& inner) : ForwardingMessages(inner) {}

    QString OpenFileName(const QString& title, const QString& typeList,
                         const QString& initialName) override {
        dialogs.push_back({"open", title, typeList, initialName});
        return ForwardingMessages::OpenFileName(title, typeList, initialName);
    }
    QString SaveFileName(const QString& title, const QString& typeList,
                         const QString& initialName) override {
        dialogs.push_back({"save", title, typeList, initialName});
        return ForwardingMessages::SaveFileName(title, typeList, initialName);
    }

    std::vector<Dialog> dialogs;
};

// One emulated device on the bus, single-device addressing, and everything a page needs, on
// the program's bus stack. Message boxes reach `messages` through `dialogLog`.
class PageBench {
public:
    PageBench();
    ~PageBench();
    PageBench(const PageBench&) = delete;
    PageBench& operator=(const PageBench&) = delete;

    sim::Zv3840State& chip() { return simulation_->device(0); }

    // The bus trace without its times: "RESET", "W CC", "R 9C", "WAIT 0.070", "SWITCH 1".
    QStringList TraceOps();

private:
    std::unique_ptr<sim::Simulation> simulation_;
    QBuffer traceBuffer_;

public:
    TapAdapter tap;
    VirtualClock clock;
    RecordingMessages messages;
    DialogLog dialogLog;

private:
    BusStack stack_;

public:
    Bus& bus;
    Link& link;
    Device& device;
    BusSession& session;
    CommandReport report;
    PageContext context;
};

}  // namespace zv::testing

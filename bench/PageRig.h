#pragma once

#include "bench/Meter.h"
#include "device/Device.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/RomCommands.h"
#include "pages/CommandReport.h"
#include "pages/PageContext.h"
#include "sim/Simulation.h"
#include "testing/RecordingMessages.h"

#include <QTabWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace zv {
class AuthPage;
class DataPage;
class KeyPgmPage;
class StatusPage;
}  // namespace zv

namespace zv::bench {

// One emulated zv3840 on the simulated adapter, the program's clock behind a counting clock,
// recorded message boxes, and the four device pages in a shown tab widget, as in the window.
class PageRig {
public:
    explicit PageRig(Clock& clock);
    ~PageRig();
    PageRig(const PageRig&) = delete;
    PageRig& operator=(const PageRig&) = delete;

    sim::Zv3840State& chip() { return simulation_->device(0); }

    // Brings the page to the front, as a tab click would, and lets it paint.
    void Show(QWidget* page);
    // The button of that name on the page; throws when there is none.
    QAbstractButton* Button(QWidget* page, const char* name);
    // Clicks the button of the page in front and measures the command it runs.
    Span Click(QWidget* page, const char* name);
    // What went wrong so far: a message box or a refusal beep; nothing when all went well.
    std::optional<QString> Problem() const;

    CountingClock clock;
    testing::RecordingMessages messages;
    // Run right before and right after the measured click, when set.
    std::function<void()> onClickStart;
    std::function<void()> onClickEnd;

private:
    std::unique_ptr<sim::Simulation> simulation_;

public:
    Bus bus;
    Link link;
    Device device;
    BusSession session;
    CommandReport report;
    PageContext context;
    QTabWidget window;
    DataPage* data = nullptr;
    StatusPage* status = nullptr;
    AuthPage* auth = nullptr;
    KeyPgmPage* keys = nullptr;
};

}  // namespace zv::bench

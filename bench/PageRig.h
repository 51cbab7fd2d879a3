#pragma once

#include "bench/Meter.h"
#include "bench/SerialLink.h"
#include "link/BusEvent.h"
#include "pages/CommandReport.h"
#include "pages/PageContext.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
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

// Sums the waits the bus asks for: the waits a command asks for, also where display pacing asks
// the clock for less to keep to its deadlines. A listener rather than a parsed trace, so that
// measuring costs the measured command next to nothing.
class WaitTally final : public BusListener {
public:
    double seconds() const { return seconds_; }
    void OnBusEvent(const BusEvent& event) override {
        if (event.op == BusOp::Wait) {
            seconds_ += event.seconds;
        }
    }

private:
    double seconds_ = 0.0;
};

// One emulated zv3840 on the simulated adapter, the program's clock behind a counting clock,
// recorded message boxes, and the four device pages in a shown tab widget, as in the window.
// With serialLatencyMs the pages talk to the device through the serial bus master instead,
// over the emulator with that latency (see SerialLink).
class PageRig {
public:
    explicit PageRig(Clock& clock, std::optional<int> serialLatencyMs = std::nullopt);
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
    WaitTally waits;
    testing::RecordingMessages messages;
    // Run right before and right after the measured click, when set.
    std::function<void()> onClickStart;
    std::function<void()> onClickEnd;

private:
    void Settle();

    std::unique_ptr<sim::Simulation> simulation_;
    std::unique_ptr<SerialLink> serial_;
    BusStack stack_;

public:
    Bus& bus;
    CommandReport report;
    PageContext context;
    QTabWidget window;
    DataPage* data = nullptr;
    StatusPage* status = nullptr;
    AuthPage* auth = nullptr;
    KeyPgmPage* keys = nullptr;
};

}  // namespace zv::bench

#pragma once

// Records bus events the way the tool makes them: the device commands run on the simulated
// adapter (optionally behind a fault wrapper or a tap that spoils a byte) with the virtual clock,
// every event kept and the trace file written beside them.

#include "device/Device.h"
#include "link/Bus.h"
#include "link/BusEvent.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "monitor/Transcript.h"
#include "sim/Simulation.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/TapAdapter.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace zv::monitor::testing {

struct EventLog final : BusListener {
    void OnBusEvent(const BusEvent& event) override { events.push_back(event); }
    std::vector<BusEvent> events;
};

class MonitorRig {
public:
    explicit MonitorRig(int devices = 1, const sim::FaultOptions* faults = nullptr) {
        sim::SimOptions options;
        options.devices = devices;
        QString error;
        simulation_ = sim::Simulation::Create(options, &error);
        if (!simulation_) {
            throw std::runtime_error("simulation: " + error.toStdString());
        }
        EXPECT_TRUE(OpenFirstFreeDevice(simulation_->adapter()));
        Adapter* below = &simulation_->adapter();
        if (faults != nullptr) {
            faulty_ = sim::MakeFaultAdapter(*below, *faults);
            below = faulty_.get();
        }
        tap = std::make_unique<zv::testing::TapAdapter>(*below);
        bus = std::make_unique<Bus>(*tap, clock);
        link = std::make_unique<Link>(*bus, messages);
        device = std::make_unique<Device>(*link, messages);
        traceOut.open(QIODevice::WriteOnly);
        bus->SetOrigin(clock.Now());
        bus->SetTrace(&trace);
        bus->AddListener(&log);
    }

    sim::Zv3840State& chip(int i = 0) { return simulation_->device(i); }

    // The events so far decoded into rows, the last frame closed.
    std::vector<Transaction> Rows() const {
        Transcript transcript;
        for (const BusEvent& e : log.events) {
            transcript.Add(e);
        }
        transcript.Close();
        transcript.DecodeAll();
        std::vector<Transaction> rows;
        for (std::size_t i = 0; i < transcript.frameCount(); ++i) {
            rows.push_back(transcript.row(i));
        }
        return rows;
    }
    // The only row with a function or ROM command; fails the test when there is not one.
    Transaction OnlyRow() const {
        std::vector<Transaction> rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Transaction{} : rows.back();
    }
    QByteArray TraceText() const { return traceOut.data(); }
    void Forget() {
        log.events.clear();
        traceOut.buffer().clear();
        traceOut.seek(0);
    }

private:
    std::unique_ptr<sim::Simulation> simulation_;
    std::unique_ptr<Adapter> faulty_;

public:
    std::unique_ptr<zv::testing::TapAdapter> tap;
    VirtualClock clock;
    zv::testing::RecordingMessages messages;
    std::unique_ptr<Bus> bus;
    std::unique_ptr<Link> link;
    std::unique_ptr<Device> device;
    QBuffer traceOut;
    Trace trace{&traceOut};
    EventLog log;
};

}  // namespace zv::monitor::testing

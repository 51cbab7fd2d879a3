#pragma once

// Records bus events the way the tool makes them: the device commands run on the simulated
// adapter (optionally behind a fault wrapper or a tap that spoils a byte) with the virtual clock,
// every event kept and the trace file written beside them.

#include "link/BusEvent.h"
#include "link/Clock.h"
#include "monitor/RowText.h"
#include "monitor/Transcript.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/Simulated.h"
#include "testing/TapAdapter.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <memory>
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
        simulation_ = zv::testing::MakeSimulation(options);
        Adapter* below = &simulation_->adapter();
        if (faults != nullptr) {
            faulty_ = sim::MakeFaultAdapter(*below, *faults);
            below = faulty_.get();
        }
        tap = std::make_unique<zv::testing::TapAdapter>(*below);
        traceOut.open(QIODevice::WriteOnly);
        stack_ = std::make_unique<BusStack>(clock, messages, *tap, &traceOut);
        QString problem;
        EXPECT_TRUE(stack_->OpenAdapter(&problem)) << problem.toStdString();
        bus = &stack_->bus();
        link = &stack_->link();
        device = &stack_->device();
        bus->AddListener(&log);
    }

    sim::Zv3840State& chip(int i = 0) { return simulation_->device(i); }

    // The events so far decoded into frames, the last one closed, and as rows.
    std::vector<Frame> Frames() const {
        Transcript transcript;
        for (const BusEvent& e : log.events) {
            transcript.Add(e);
        }
        transcript.Close();
        transcript.DecodeAll();
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < transcript.frameCount(); ++i) {
            frames.push_back(transcript.frame(i));
        }
        return frames;
    }
    std::vector<Transaction> Rows() const {
        std::vector<Transaction> rows;
        for (const Frame& frame : Frames()) {
            rows.push_back(RowTexts(frame));
        }
        return rows;
    }
    // The only row with a function or ROM command; fails the test when there is not one.
    Transaction OnlyRow() const {
        std::vector<Transaction> rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Transaction{} : rows.back();
    }
    QByteArray TraceText() const {
        bus->trace()->Flush();
        return traceOut.data();
    }
    void Forget() {
        bus->trace()->Flush();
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
    QBuffer traceOut;
    EventLog log;

private:
    std::unique_ptr<BusStack> stack_;

public:
    Bus* bus = nullptr;
    Link* link = nullptr;
    Device* device = nullptr;
};

}  // namespace zv::monitor::testing

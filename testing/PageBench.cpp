#include "testing/PageBench.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zv::testing {

namespace {

std::unique_ptr<sim::Simulation> OpenedSimulation() {
    QString error;
    std::unique_ptr<sim::Simulation> simulation =
        sim::Simulation::Create(sim::SimOptions{}, &error);
    if (!simulation) {
        // Nothing below can run without it: fail the test here rather than on a null adapter.
        throw std::runtime_error("simulation: " + error.toStdString());
    }
    EXPECT_TRUE(OpenFirstFreeDevice(simulation->adapter()));
    return simulation;
}

}  // namespace

PageBench::PageBench()
    : simulation_(OpenedSimulation()),
      tap(simulation_->adapter()),
      bus(tap, clock),
      dialogLog(messages),
      link(bus, dialogLog),
      device(link, dialogLog),
      session(dialogLog),
      context{bus, link, device, dialogLog, session, report} {
    traceBuffer_.open(QIODevice::WriteOnly);
    bus.SetOrigin(clock.Now());
    bus.SetTrace(&trace_);
}

PageBench::~PageBench() = default;

QStringList PageBench::TraceOps() const {
    QStringList ops;
    const QStringList lines =
        QString::fromLatin1(traceBuffer_.data()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        ops << line.section(' ', 1);
    }
    return ops;
}

}  // namespace zv::testing

#include "testing/PageBench.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zv::testing {

namespace {

std::unique_ptr<sim::Simulation> MadeSimulation() {
    QString error;
    std::unique_ptr<sim::Simulation> simulation =
        sim::Simulation::Create(sim::SimOptions{}, &error);
    if (!simulation) {
        // Nothing below can run without it: fail the test here rather than on a null adapter.
        throw std::runtime_error("simulation: " + error.toStdString());
    }
    return simulation;
}

QBuffer* Opened(QBuffer& buffer) {
    buffer.open(QIODevice::WriteOnly);
    return &buffer;
}

}  // namespace

PageBench::PageBench()
    : simulation_(MadeSimulation()),
      tap(simulation_->adapter()),
      dialogLog(messages),
      stack_(clock, dialogLog, tap, Opened(traceBuffer_)),
      bus(stack_.bus()),
      link(stack_.link()),
      device(stack_.device()),
      session(stack_.session()),
      context(PageContextOf(stack_, report)) {
    QString problem;
    EXPECT_TRUE(stack_.OpenAdapter(&problem)) << problem.toStdString();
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

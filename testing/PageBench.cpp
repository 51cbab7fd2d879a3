/*
 * Builds the page test bench: a new simulation, its adapter behind the tap, and a bus stack that
 * traces into an in-memory buffer.
 */
#include "testing/PageBench.h"

#include "testing/Files.h"
#include "testing/Simulated.h"

#include <gtest/gtest.h>

namespace zv::testing {

namespace {

// The buffer is opened for writing before the stack receives it as its trace device.
QBuffer* Opened(QBuffer& buffer) {
    buffer.open(QIODevice::WriteOnly);
    return &buffer;
}

}  // namespace

// Members initialize in declaration order. So the simulation exists before the tap wraps its
// adapter, and the stack exists before bus, link, device and session take references from it.
PageBench::PageBench()
    : simulation_(MakeSimulation()),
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

QStringList PageBench::TraceOps() {
    // Flushing first moves buffered trace lines into traceBuffer_ before it is read.
    bus.trace()->Flush();
    return testing::TraceOps(traceBuffer_.data());
}

}  // namespace zv::testing

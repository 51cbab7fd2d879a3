/*
 * Wires the adapter choice, bus, link, device and session together. Each member takes the one
 * built before it, in the order they are declared. The bus starts on the null adapter, which is
 * what Current returns before opening, until OpenAdapter points it at the opened one.
 */
#include "stack/BusStack.h"

#include "link/Clock.h"

namespace zv {

BusStack::BusStack(Clock& clock, Messages& messages, std::unique_ptr<AdapterChoice> adapters,
                   QIODevice* traceOut)
    : clock_(clock),
      messages_(messages),
      adapters_(std::move(adapters)),
      bus_(adapters_->Current(), clock),
      link_(bus_, messages),
      device_(link_, messages),
      session_(messages) {
    if (traceOut != nullptr) {
        // The bus keeps a pointer into trace_, which lives as long as the stack.
        trace_.emplace(traceOut);
        bus_.SetTrace(&*trace_);
    }
}

BusStack::BusStack(Clock& clock, Messages& messages, Adapter& adapter, QIODevice* traceOut)
    : BusStack(clock, messages, std::make_unique<AdapterChoice>(adapter), traceOut) {}

bool BusStack::OpenAdapter(QString* problem) {
    const bool opened = adapters_->Open(problem);
    bus_.SetAdapter(adapters_->Current());
    // Resets the origin so that bus event times count from this moment.
    bus_.SetOrigin(clock_.Now());
    return opened;
}

}  // namespace zv

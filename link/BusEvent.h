#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace zv {

// One step on the bus as the bus primitives saw it: the stream that the trace file and the bus
// monitor both read.
enum class BusOp {
    Reset,     // value: 1 a device answered with presence, 0 none, -1 not known (trace file)
    Write,     // value: the byte sent
    Read,      // value: the byte received
    WriteBit,  // value: 0 or 1
    ReadBit,   // value: 0 or 1
    Switch,    // value: 1 the programming pulse starts, 0 it ends
    Wait,      // seconds: the time requested
    Error,     // text: the adapter's failure; the primitive raised AdapterError after it
};

struct BusEvent {
    double ms = 0.0;  // since the adapter was opened
    BusOp op = BusOp::Reset;
    int value = 0;
    double seconds = 0.0;
    QString text;
};

// The trace's name of the operation: "RESET", "W", "R", "WBIT", "RBIT", "SWITCH", "WAIT";
// "ERROR" for a failure, which the trace file does not carry.
const char* BusOpName(BusOp op);
// The operation a trace names; none for "ERROR" or a name the trace does not use.
std::optional<BusOp> BusOpFromName(std::string_view name);
// The trace's argument: two upper-case hex digits, a bit, a level or seconds with 3 decimals;
// empty for a reset.
QString BusEventArgument(const BusEvent& event);
// "<ms, 3 decimals> <OP>[ <ARG>]", a trace line without its line end.
QString BusEventLine(const BusEvent& event);

// Receives every event of a bus as it happens, on the bus's thread. From OnBusEvent a listener
// must neither start bus traffic nor attach or detach listeners; it should only take note.
class BusListener {
public:
    virtual ~BusListener() = default;
    virtual void OnBusEvent(const BusEvent& event) = 0;
};

}  // namespace zv

#pragma once

#include "ops/Observer.h"

namespace zv {

class Bus;
class BusSession;
class BusStack;
class CommandReport;
class Device;
class Link;
class Messages;

// What every page works with; created once by the main window, outlives the pages.
struct PageContext {
    Bus& bus;
    Link& link;
    Device& device;
    Messages& messages;
    BusSession& session;    // every bus command runs through session.Run()
    CommandReport& report;  // how each command ended
};

// The pages' context on the bus stack; the report is the caller's.
PageContext PageContextOf(BusStack& stack, CommandReport& report);

// Every page action asks this first, before any message box, wait or change: while another
// command runs (it may be waiting in the event loop) the action is refused with the beep and
// nothing else happens. A box opened then would hold the running command's wait open.
bool RefusedWhileBusy(PageContext& context);

// What the page's operations run on.
inline OpTarget TargetOf(PageContext& context) {
    return {context.bus, context.link, context.device, context.messages};
}

}  // namespace zv

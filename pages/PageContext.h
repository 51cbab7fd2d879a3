#pragma once

namespace zv {

class Bus;
class BusSession;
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

}  // namespace zv

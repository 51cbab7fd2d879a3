#pragma once

#include <functional>

namespace zv::sim {

// A single wire shared by emulated devices. The level of each time slot is the AND of what the
// host and every device drive (1 = released), as on the real wire. The serial-line emulator
// drives the same bus slot by slot.
class VirtualBus {
public:
    virtual ~VirtualBus() = default;
    // Reset pulse; true when at least one device answered with presence.
    virtual bool Reset() = 0;
    // One time slot: the host drives hostLevel (1 for a write-1 or read slot, 0 for a write-0
    // slot); returns the bus level that everyone saw.
    virtual int Slot(int hostLevel) = 0;
    // The programming-voltage switch: level 1 on, 0 off.
    virtual void Switch(int level) = 0;
};

}  // namespace zv::sim

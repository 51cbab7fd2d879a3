#pragma once

#include "device/Device.h"
#include "link/Crc8.h"
#include "link/tests/Recorder.h"

#include <vector>

namespace zv::testing {

// A Device on the scripted adapter and the virtual clock; see Recorder.
struct DeviceRig : Recorder {
    Device device{link, messages};
};

// The ID selected for multiple-device mode, in screen order, and how match ROM sends it.
inline const RomId kSelectedId{0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09};

inline Ops MatchRomOps() {
    Ops ops;
    ops.W({0x55}).Wait(0.07);
    for (int i = 7; i >= 0; --i) {
        ops.W({kSelectedId[static_cast<std::size_t>(i)]}).Wait(0.07);
    }
    return ops;
}

// The ways the commands address the device (None: ContinueReadPage, which does not).
enum class Addressing { None, Read, Write, StatusRead };

inline Ops AddressingOps(Addressing how, AddressingMode mode) {
    const bool single = mode == AddressingMode::SingleDevice;
    switch (how) {
        case Addressing::None:
            return Ops();
        case Addressing::Read:
            return single ? Ops().Reset().Wait(0.07).W({0xCC}).Wait(0.07)
                          : Ops().Reset().Wait(0.07).Then(MatchRomOps());
        case Addressing::Write:
            return single ? Ops().Reset().W({0xCC}) : Ops().Reset().Wait(0.07).Then(MatchRomOps());
        case Addressing::StatusRead:
            break;
    }
    return single ? Ops().Reset().Wait(0.07).W({0xCC})
                  : Ops().Reset().Wait(0.1).Then(MatchRomOps());
}

// Distinct, easily told apart data bytes.
inline std::vector<int> Pattern(int count, int seed) {
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back((i * 37 + seed) & 0xFF);
    }
    return bytes;
}

inline int CrcOf(const std::vector<int>& bytes) {
    return Crc8Of(std::span<const int>(bytes));
}

}  // namespace zv::testing

#pragma once

#include "sim/VirtualBus.h"
#include "sim/Zv3840Device.h"

#include <cstdint>
#include <vector>

namespace zv::sim {

// The wire shared by the emulated devices: each slot's level is the AND of the host and every
// device. Built to stay fast with thousands of devices on one bus:
// - Only devices that take part in the running command are on the per-slot path; a device
//   that has dropped out waits, untouched, until a reset. A reset touches no device.
// - Right after a reset all devices are alike, listening for the ROM command. Until the ROM
//   command has picked its devices (match ROM: the matching ID; search: the devices whose ID
//   follows the host's directions), the bus answers for all of them at once from an index of
//   their IDs sorted in search order. The devices picked are then reset and given the slots of
//   this command so far, so their own protocol code decides from then on.
// The devices are not owned; they must outlive the bus.
class WiredAndBus final : public VirtualBus {
public:
    explicit WiredAndBus(std::vector<Zv3840Device*> devices);

    bool Reset() override;
    int Slot(int hostLevel) override;
    void Switch(int level) override;

    // Call after changing a device's ROM ID; the index is rebuilt when it is next needed.
    void RomIdsChanged() { indexStale_ = true; }

    // Devices on the per-slot path now.
    std::size_t activeDevices() const { return active_.size(); }
    // Slots in which a device picked by the index drove 0 where the index had the wire at 1.
    // Never happens unless the index disagrees with the devices; tests watch it.
    long replayConflicts() const { return replayConflicts_; }

private:
    enum class Shared : std::uint8_t { RomCommand, MatchRom, Search, Done };
    struct Entry {
        std::uint64_t key;  // the ID's bits in search order, the first bit searched on top
        Zv3840Device* device;
    };

    int SharedDrive() const;
    void SharedSample(int level);
    void StartSearchBit();
    void Pick(std::size_t first, std::size_t last);
    void PickAll();
    void Replay(Zv3840Device& device);
    void EnsureIndex();
    static std::uint64_t SearchKey(const std::array<std::uint8_t, 8>& romId);
    std::uint64_t BitMask() const { return std::uint64_t{1} << (63 - bit_); }

    std::vector<Zv3840Device*> devices_;
    std::vector<Entry> index_;
    bool indexStale_ = true;

    std::vector<Zv3840Device*> active_;

    // The ROM command phase answered for all devices at once.
    Shared shared_ = Shared::Done;
    std::vector<std::uint8_t> levels_;  // every slot since the reset, for the replay
    std::uint64_t received_ = 0;        // bits received, least significant first
    int bits_ = 0;
    std::size_t first_ = 0;  // search: the index range still following the host
    std::size_t last_ = 0;
    std::size_t split_ = 0;  // first entry of the range with a 1 at the current bit
    int bit_ = 0;
    int step_ = 0;

    long replayConflicts_ = 0;
};

}  // namespace zv::sim

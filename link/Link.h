#pragma once

#include "hex/RomId.h"
#include "link/BusRun.h"

#include <QString>

#include <array>
#include <optional>

namespace zv {

class Bus;
class Messages;

enum class AddressingMode { SingleDevice, MultipleDevices };

// The state of the bus search between passes. buffer slots 5..12 hold the ID of the last pass
// in bus order (slot 5 = family code, slot 12 = CRC byte).
struct SearchState {
    static constexpr int kFirstIdSlot = 5;
    static constexpr int kLastIdSlot = 12;

    int doneFlag = 0;
    int lastDiscrepancy = 0;
    std::array<int, 16> buffer{};
};

// ROM commands and device addressing. Holds the addressing mode and SelectedRomId; one instance
// for the program, shared by every device command.
class Link {
public:
    Link(Bus& bus, Messages& messages) : bus_(bus), messages_(messages) {}

    Bus& bus() { return bus_; }
    Messages& messages() { return messages_; }

    AddressingMode mode() const { return mode_; }
    void SetMode(AddressingMode mode) { mode_ = mode; }
    const RomId& SelectedRomId() const { return selected_; }
    void SetSelectedRomId(const RomId& id) { selected_ = id; }

    void SkipRom();
    void ResetSkipRom();
    void MatchRom();
    void ResetMatchRom();
    // Reset, then skip ROM or match ROM by the mode, with the waits of the read commands.
    void AddressDevice();
    // The write commands' addressing: single device: reset, skip ROM (no wait between);
    // multiple devices: reset, 0.07 s, match ROM.
    void AddressForWrite();
    // ReadStatus's addressing: single: reset, 0.07 s, skip ROM; multiple: reset, 0.1 s, match ROM.
    void AddressForStatusRead();

    // Read ROM. Returns the ID text in screen order ("DE AB CD EF 12 34 56 09 ", a space after
    // each byte), or nothing after showing "CRC did not match for ROM ID.".
    std::optional<QString> ReadRomId();

    // One pass of the bus search; updates the state. Returns true when the pass read all 64 bits
    // (a device answered throughout), false when the pass only restarted the search (done flag
    // was 1) or no device answered.
    bool SearchRom(SearchState& state);

private:
    Bus& bus_;
    Messages& messages_;
    AddressingMode mode_ = AddressingMode::SingleDevice;
    RomId selected_{};
    BusRun searchRun_;  // kept, so a search does not allocate per bit
};

}  // namespace zv

#include "sim/WiredAndBus.h"

#include "link/Protocol.h"

#include <algorithm>

namespace zv::sim {

WiredAndBus::WiredAndBus(std::vector<Zv3840Device*> devices) : devices_(std::move(devices)) {}

bool WiredAndBus::Reset() {
    active_.clear();
    levels_.clear();
    received_ = 0;
    bits_ = 0;
    shared_ = Shared::RomCommand;
    return !devices_.empty();
}

int WiredAndBus::Slot(int hostLevel) {
    int level = hostLevel ? 1 : 0;
    if (shared_ != Shared::Done) {
        // No device is on the per-slot path yet; Pick() puts the chosen ones there.
        level &= SharedDrive();
        levels_.push_back(static_cast<std::uint8_t>(level));
        SharedSample(level);
        return level;
    }
    for (Zv3840Device* d : active_) {
        level &= d->Drive();
    }
    for (Zv3840Device* d : active_) {
        d->Sample(level);
    }
    std::erase_if(active_, [](const Zv3840Device* d) { return d->Idle(); });
    return level;
}

void WiredAndBus::Switch(int level) {
    // Devices in the ROM phase ignore the switch, so only active devices need to see it.
    for (Zv3840Device* d : active_) {
        d->Switch(level);
    }
}

int WiredAndBus::SharedDrive() const {
    if (shared_ != Shared::Search) {
        return 1;
    }
    switch (step_) {
        case 0:  // the ID bit: low when any device in the range has a 0
            return split_ == first_ ? 1 : 0;
        case 1:  // its complement: low when any device in the range has a 1
            return split_ == last_ ? 1 : 0;
        default:
            return 1;
    }
}

void WiredAndBus::SharedSample(int level) {
    switch (shared_) {
        case Shared::RomCommand:
        case Shared::MatchRom:
            received_ |= static_cast<std::uint64_t>(level) << bits_;
            ++bits_;
            if (shared_ == Shared::RomCommand && bits_ == 8) {
                const auto command = static_cast<std::uint8_t>(received_);
                received_ = 0;
                bits_ = 0;
                if (command == kMatchRom) {
                    shared_ = Shared::MatchRom;
                } else if (command == kSearchRom) {
                    EnsureIndex();
                    shared_ = Shared::Search;
                    first_ = 0;
                    last_ = index_.size();
                    bit_ = 0;
                    StartSearchBit();
                } else {
                    // Skip ROM, read ROM and anything else reach every device.
                    PickAll();
                }
            } else if (shared_ == Shared::MatchRom && bits_ == 64) {
                EnsureIndex();
                std::array<std::uint8_t, 8> id{};
                for (int i = 0; i < 8; ++i) {
                    id[i] = static_cast<std::uint8_t>(received_ >> (8 * i));
                }
                const std::uint64_t key = SearchKey(id);
                const auto range =
                    std::equal_range(index_.begin(), index_.end(), Entry{key, nullptr},
                                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
                Pick(static_cast<std::size_t>(range.first - index_.begin()),
                     static_cast<std::size_t>(range.second - index_.begin()));
            }
            return;
        case Shared::Search:
            if (step_ < 2) {
                ++step_;
                return;
            }
            // The host's direction: keep the part of the range with that bit.
            if (level) {
                first_ = split_;
            } else {
                last_ = split_;
            }
            if (first_ == last_ || ++bit_ == 64) {
                Pick(first_, last_);
                return;
            }
            StartSearchBit();
            return;
        case Shared::Done:
            return;
    }
}

void WiredAndBus::StartSearchBit() {
    step_ = 0;
    // The range shares all bits above the current one, so its 0s come before its 1s.
    const std::uint64_t mask = BitMask();
    const auto begin = index_.begin() + static_cast<std::ptrdiff_t>(first_);
    const auto end = index_.begin() + static_cast<std::ptrdiff_t>(last_);
    const auto at =
        std::partition_point(begin, end, [mask](const Entry& e) { return (e.key & mask) == 0; });
    split_ = static_cast<std::size_t>(at - index_.begin());
}

void WiredAndBus::Pick(std::size_t first, std::size_t last) {
    shared_ = Shared::Done;
    for (std::size_t i = first; i < last; ++i) {
        Replay(*index_[i].device);
    }
}

void WiredAndBus::PickAll() {
    shared_ = Shared::Done;
    for (Zv3840Device* d : devices_) {
        Replay(*d);
    }
}

void WiredAndBus::Replay(Zv3840Device& device) {
    device.Reset();
    for (const std::uint8_t level : levels_) {
        if (device.Drive() == 0 && level != 0) {
            ++replayConflicts_;
        }
        device.Sample(level);
    }
    if (!device.Idle()) {
        active_.push_back(&device);
    }
}

void WiredAndBus::EnsureIndex() {
    if (!indexStale_) {
        return;
    }
    index_.clear();
    index_.reserve(devices_.size());
    for (Zv3840Device* d : devices_) {
        index_.push_back({SearchKey(d->state().romId), d});
    }
    std::sort(index_.begin(), index_.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    indexStale_ = false;
}

std::uint64_t WiredAndBus::SearchKey(const std::array<std::uint8_t, 8>& romId) {
    // The search walks the ID least significant bit of the family code first; putting that bit
    // on top makes every set of IDs that share the bits searched so far one sorted range.
    std::uint64_t key = 0;
    for (int n = 0; n < 64; ++n) {
        if ((romId[n / 8] >> (n % 8)) & 1) {
            key |= std::uint64_t{1} << (63 - n);
        }
    }
    return key;
}

}  // namespace zv::sim

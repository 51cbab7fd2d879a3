// Several emulated devices on one wire: ROM commands, the wired-AND, the search, and the fast
// bus checked against a plain one that runs every device in every slot.
#include "sim/RomIds.h"
#include "sim/SimAdapter.h"
#include "sim/Simulation.h"
#include "sim/StateFile.h"
#include "sim/WiredAndBus.h"
#include "sim/Zv3840Device.h"
#include "sim/tests/SimWire.h"
#include "testing/RomIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>

namespace zv::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A failed Create is reported with its error text as a test failure; idSeed changes the IDs of the
// devices after the first, as the ID test checks.
std::unique_ptr<Simulation> Make(int devices, std::uint64_t idSeed = 1) {
    QString error;
    SimOptions options;
    options.devices = devices;
    options.idSeed = idSeed;
    auto sim = Simulation::Create(options, &error);
    EXPECT_TRUE(sim) << error.toStdString();
    return sim;
}

using zv::testing::WithCrc;

// The same bit numbering the device and the search use: bit n is bit n % 8 of byte n / 8.
int IdBit(const RomId& id, int n) {
    return (id[n / 8] >> (n % 8)) & 1;
}

// ---- IDs -----------------------------------------------------------------------------------

TEST(RomIdsTest, DefaultAndFurtherDevicesHaveDistinctFamilyIdsWithCrc) {
    auto sim = Make(200, 5);
    EXPECT_EQ(sim->device(0).romId, (RomId{0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE}));
    std::set<RomId> seen;
    for (int i = 0; i < sim->deviceCount(); ++i) {
        const RomId id = sim->device(i).romId;
        EXPECT_EQ(id[0], 0x09);
        EXPECT_EQ(id, WithCrc(id)) << "device " << i;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);

    // The same seed gives the same IDs; another seed changes later devices but leaves device 0 as
    // it is.
    auto same = Make(200, 5);
    auto other = Make(200, 6);
    EXPECT_EQ(same->device(150).romId, sim->device(150).romId);
    EXPECT_NE(other->device(150).romId, sim->device(150).romId);
    EXPECT_EQ(other->device(0).romId, sim->device(0).romId);
}

// ---- ROM commands --------------------------------------------------------------------------

TEST(RomCommands, ReadRomSendsTheIdThenTakesAFunctionCommand) {
    auto sim = Make(1);
    Wire w{sim->adapter()};
    w.Reset();
    w.Send({0x33});
    EXPECT_EQ(w.Recv(8), (Bytes{0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE}));
    w.Send({0x88, 0x00, 0x00});
    // The reply is the CRC of the three frame bytes, then the CONTROL byte of a fresh device, 0x04
    // (POR).
    EXPECT_EQ(w.Recv(2), (Bytes{Crc({0x88, 0x00, 0x00}), 0x04}));
}

TEST(RomCommands, ResetReportsPresenceOnlyWithDevices) {
    EXPECT_TRUE(Make(1)->bus().Reset());
    auto empty = Make(0);
    // With no device nothing ever pulls the wire low, so every byte read is 0xFF.
    EXPECT_FALSE(empty->bus().Reset());
    Wire w{empty->adapter()};
    w.Reset();
    w.Send({0x33});
    EXPECT_EQ(w.Recv(2), (Bytes{0xFF, 0xFF}));
}

TEST(RomCommands, MatchRomReachesOnlyTheDeviceWithThatId) {
    auto sim = Make(2);
    // Different status[6] values show which device answered.
    sim->device(0).status[6] = 0x10;
    sim->device(1).status[6] = 0x21;
    for (int target = 0; target < 2; ++target) {
        SCOPED_TRACE(target);
        const RomId id = sim->device(target).romId;
        Wire w{sim->adapter()};
        w.Match(id);
        w.Send({0xAA, 0x00, 0x00});
        w.Recv();
        EXPECT_EQ(w.Recv(8)[6], sim->device(target).status[6]);

        w.Match(id);
        // On the second pass the other device still holds 0x40 from the first pass, which is what
        // the check after the write expects.
        w.Send({0x0E, 0x03, 0x00, 0x40 + target});
        w.Recv(2);
        EXPECT_EQ(sim->device(target).eeprom[3], 0x40 + target);
        EXPECT_EQ(sim->device(1 - target).eeprom[3], target == 0 ? 0xFF : 0x40);
    }
}

TEST(RomCommands, MatchRomWithAnUnknownIdSilencesTheBus) {
    auto sim = Make(2);
    RomId id = sim->device(1).romId;
    // One flipped bit in byte 6 matches no device, so nobody answers or stores the write.
    id[6] ^= 0x01;
    Wire w{sim->adapter()};
    w.Match(id);
    w.Send({0x0E, 0x00, 0x00, 0x00});
    EXPECT_EQ(w.Recv(2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(sim->device(0).eeprom[0], 0xFF);
    EXPECT_EQ(sim->device(1).eeprom[0], 0xFF);
}

TEST(RomCommands, SkipRomReachesEveryDeviceAndTheirAnswersAreAnded) {
    auto sim = Make(2);
    sim->device(0).eeprom.fill(0xF0);
    sim->device(1).eeprom.fill(0x3C);
    Wire w{sim->adapter()};
    w.Skip();
    w.Send({0xE0, 0x00, 0x00});
    // The first byte back is the frame CRC.
    w.Recv();
    // Both devices talk at once and the wire carries the AND of their bits: 0xF0 AND 0x3C is 0x30.
    EXPECT_EQ(w.Recv(16), Bytes(16, 0x30));

    w.Skip();
    w.Send({0x0E, 0x02, 0x00, 0x99});
    w.Recv(2);
    EXPECT_EQ(sim->device(0).eeprom[2], 0x99);
    EXPECT_EQ(sim->device(1).eeprom[2], 0x99);

    // With one device, read ROM through skip-free addressing gives that device.
    auto one = Make(1);
    Wire w1{one->adapter()};
    w1.Skip();
    // Address 0x0F is the last of the 16 EEPROM bytes, so the block ends at once: the frame CRC,
    // that byte, then a CRC over it alone.
    w1.Send({0xE0, 0x0F, 0x00});
    EXPECT_EQ(w1.Recv(3), (Bytes{Crc({0xE0, 0x0F, 0x00}), 0xFF, Crc({0xFF})}));
}

// ---- Search --------------------------------------------------------------------------------

struct Triplet {
    int bit;
    int complement;
};

TEST(Search, TwoDevicesShowBothZeroAtTheirFirstDifferenceAndTheHostPicksOne) {
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(direction);
        auto sim = Make(2);
        const RomId a = sim->device(0).romId;
        RomId b = a;
        b[2] ^= 0x10;  // bit 20
        // The CRC byte is recomputed so the changed ID is still valid.
        b = WithCrc(b);
        sim->device(1).romId = b;
        // lowFirst has 0 at bit 20; chosen is the ID whose bit 20 equals the direction the host
        // will send.
        const RomId& lowFirst = IdBit(a, 20) == 0 ? a : b;
        const RomId& chosen =
            direction == IdBit(lowFirst, 20) ? lowFirst : (&lowFirst == &a ? b : a);
        sim->device(0).control = 0x00;  // tell them apart afterwards
        sim->device(1).control = 0x06;

        Wire w{sim->adapter()};
        w.Reset();
        w.Send({0xF0});
        for (int n = 0; n < 64; ++n) {
            // Brace initialization runs left to right, so the ID bit's slot is read before its
            // complement's.
            const Triplet t{w.RecvBit(), w.RecvBit()};
            if (n < 20) {
                EXPECT_EQ(t.bit, IdBit(a, n)) << n;
                EXPECT_EQ(t.complement, 1 - IdBit(a, n)) << n;
                // Sending back the shared bit keeps both devices; they agree on every bit below
                // 20.
                w.SendBit(t.bit);
            } else if (n == 20) {
                // Both reads 0: one device pulled the bit slot low and the other the complement
                // slot.
                EXPECT_EQ(t.bit, 0);
                EXPECT_EQ(t.complement, 0);
                w.SendBit(direction);
            } else {
                // The other device has dropped out: only the chosen one answers.
                EXPECT_EQ(t.bit, IdBit(chosen, n)) << n;
                EXPECT_EQ(t.complement, 1 - IdBit(chosen, n)) << n;
                w.SendBit(t.bit);
            }
        }
        // The device found is selected and answers a function command.
        w.Send({0x88, 0x00, 0x00});
        w.Recv();
        const int control = &chosen == &a ? 0x00 : 0x06;
        EXPECT_EQ(w.Recv(), control);
    }
}

TEST(Search, ADirectionNoDeviceHasLeavesTheWireIdle) {
    auto sim = Make(1);
    const RomId id = sim->device(0).romId;
    Wire w{sim->adapter()};
    w.Reset();
    w.Send({0xF0});
    EXPECT_EQ(w.RecvBit(), IdBit(id, 0));
    EXPECT_EQ(w.RecvBit(), 1 - IdBit(id, 0));
    // Choosing the bit the only device lacks drops it; from then on nobody drives, so every read
    // is 1.
    w.SendBit(1 - IdBit(id, 0));
    for (int n = 1; n < 4; ++n) {
        EXPECT_EQ(w.RecvBit(), 1);
        EXPECT_EQ(w.RecvBit(), 1);
        w.SendBit(0);
    }
    // A reset starts over.
    w.Reset();
    w.Send({0xF0});
    EXPECT_EQ(w.RecvBit(), IdBit(id, 0));
}

// The host's zero-first search, one pass per device, written here from the bus's rules.
std::vector<RomId> SearchAll(Adapter& adapter, std::size_t limit) {
    // Each pass resets and walks 64 bits. At a bit where both reads are 0 it takes 0 past the
    // previous pass's last 0 turn, 1 exactly at it, and the previous ID's bit before it; lastZero
    // keeps the deepest 0 turn, and a pass without one ends the search. Two IDs differing only at
    // n = 21: the first pass turns 0 there, the second turns 1 and ends.
    Wire w{adapter};
    std::vector<RomId> found;
    RomId last{};
    int lastDiscrepancy = 0;
    bool done = false;
    while (!done && found.size() < limit) {
        w.Reset();
        w.Send({0xF0});
        RomId id{};
        int lastZero = 0;
        for (int n = 1; n <= 64; ++n) {
            const int bit = w.RecvBit();
            const int complement = w.RecvBit();
            // Both reads 1 means no device is following the host's directions any more.
            if (bit && complement) {
                ADD_FAILURE() << "no device answered at bit " << n;
                return found;
            }
            int direction = bit;
            if (!bit && !complement) {
                if (n == lastDiscrepancy) {
                    direction = 1;
                } else if (n > lastDiscrepancy) {
                    direction = 0;
                } else {
                    direction = IdBit(last, n - 1);
                }
                if (direction == 0) {
                    lastZero = n;
                }
            }
            w.SendBit(direction);
            id[(n - 1) / 8] =
                static_cast<std::uint8_t>(id[(n - 1) / 8] | (direction << ((n - 1) % 8)));
        }
        found.push_back(id);
        last = id;
        lastDiscrepancy = lastZero;
        done = lastZero == 0;
    }
    return found;
}

// The order of the zero-first walk: the first searched bit is the most significant.
bool SearchOrder(const RomId& x, const RomId& y) {
    // The first differing bit in search order decides; the ID with 0 there is found first by the
    // zero-first walk.
    for (int n = 0; n < 64; ++n) {
        if (IdBit(x, n) != IdBit(y, n)) {
            return IdBit(x, n) < IdBit(y, n);
        }
    }
    return false;
}

TEST(Search, FindsEveryDeviceExactlyOnceInZeroFirstOrder) {
    for (const int count : {1, 2, 50, 10000}) {
        SCOPED_TRACE(count);
        auto sim = Make(count, static_cast<std::uint64_t>(count));
        std::vector<RomId> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(sim->device(i).romId);
        }
        std::sort(ids.begin(), ids.end(), SearchOrder);
        // A limit one above the count lets a repeated result show up as a mismatch instead of
        // looping on.
        EXPECT_EQ(SearchAll(sim->adapter(), ids.size() + 1), ids);
    }
}

// ---- The fast bus against the plain one ----------------------------------------------------

// Every device sees every slot: slow, obviously right.
class EveryDeviceBus final : public VirtualBus {
public:
    explicit EveryDeviceBus(std::deque<Zv3840Device>& devices) : devices_(devices) {}
    // Resets every device, unlike WiredAndBus, whose reset touches none.
    bool Reset() override {
        for (auto& d : devices_) {
            d.Reset();
        }
        return !devices_.empty();
    }
    int Slot(int hostLevel) override {
        int level = hostLevel;
        for (auto& d : devices_) {
            level &= d.Drive();
        }
        for (auto& d : devices_) {
            d.Sample(level);
        }
        return level;
    }
    void Switch(int level) override {
        for (auto& d : devices_) {
            d.Switch(level);
        }
    }

private:
    std::deque<Zv3840Device>& devices_;
};

// Random but plausible traffic: mostly real commands, some garbage, pulses anywhere.
class Traffic {
public:
    // The fixed seed gives the same traffic on every run.
    Traffic(std::uint64_t seed, const std::vector<RomId>& ids) : random_(seed), ids_(ids) {}

    template <typename Op>
    void Run(int commands, Op op) {
        static const int kFunctions[] = {0xC3, 0xFA, 0xE0, 0xAA, 0xDD, 0x88,
                                         0x0F, 0xAF, 0x0E, 0x55, 0x22, 0x77};
        for (int c = 0; c < commands; ++c) {
            // Every command starts with a reset.
            op([](Adapter& a) { return a.Read(kModeSingleWire, kSubReset); });
            // Out of ten: three send 0xCC, two a match with a listed ID (one in four with one bit
            // flipped), three a search, one 0x33, one a random byte.
            const int rom = Pick(10);
            if (rom < 3) {
                Byte(op, 0xCC);
            } else if (rom < 5) {
                Byte(op, 0x55);
                RomId id = ids_[Pick(static_cast<int>(ids_.size()))];
                if (Pick(4) == 0) {
                    id[Pick(8)] ^= static_cast<std::uint8_t>(1 << Pick(8));
                }
                for (int b : id) {
                    Byte(op, b);
                }
            } else if (rom < 8) {
                Search(op);
            } else if (rom < 9) {
                Byte(op, 0x33);
            } else {
                Byte(op, Pick(256));
            }
            // Twelve times in fourteen a listed function code, otherwise any byte.
            const int fn = Pick(14) < 12 ? kFunctions[Pick(12)] : Pick(256);
            Byte(op, fn);
            // The low address byte is usually below 32, one time in three any value; the high byte
            // is 1 one time in eight, putting the address past 255.
            Byte(op, Pick(3) == 0 ? Pick(256) : Pick(32));
            Byte(op, Pick(8) == 0 ? 1 : 0);
            // Up to 39 steps: three in ten write a random byte, five read a byte, one pulses the
            // switch, and one writes a single bit, which shifts later bytes off their boundaries.
            for (int steps = Pick(40); steps > 0; --steps) {
                const int what = Pick(10);
                if (what < 3) {
                    Byte(op, Pick(256));
                } else if (what < 8) {
                    op([](Adapter& a) { return a.Read(kModeSingleWire, kSubByte); });
                } else if (what < 9) {
                    op([](Adapter& a) { return (a.Switch(1), 0); });
                    op([](Adapter& a) { return (a.Switch(0), 0); });
                } else {
                    const int bit = Pick(2);
                    op([bit](Adapter& a) { return (a.Write(kModeSingleWire, kSubBit, bit), 0); });
                }
            }
        }
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
    template <typename Op>
    void Byte(Op op, int b) {
        op([b](Adapter& a) { return (a.Write(kModeSingleWire, kSubByte, b), 0); });
    }
    template <typename Op>
    void Search(Op op) {
        Byte(op, 0xF0);
        for (int n = 0; n < 64; ++n) {
            const int bit = op([](Adapter& a) { return a.Read(kModeSingleWire, kSubBit); });
            const int complement = op([](Adapter& a) { return a.Read(kModeSingleWire, kSubBit); });
            // Follow a device where there is one; a random turn now and then.
            int direction = bit ? 1 : 0;
            // On a conflict, and one time in 40 anyway, the turn is random, so some searches
            // follow no device and leave the wire idle.
            if ((bit == 0 && complement == 0) || Pick(40) == 0) {
                direction = Pick(2);
            }
            op([direction](Adapter& a) {
                return (a.Write(kModeSingleWire, kSubBit, direction), 0);
            });
        }
    }

    std::mt19937_64 random_;
    std::vector<RomId> ids_;
};

TEST(FastBus, AnswersSlotForSlotLikeABusThatRunsEveryDevice) {
    // IDs that share long prefixes, so that searches go deep before they part.
    std::vector<RomId> ids;
    AddRomIds(ids, 3, 11);
    // Four more IDs copy the first with one bit flipped, so they share every search bit before the
    // flip.
    for (int flip : {3, 20, 40, 62}) {
        RomId id = ids[0];
        id[flip / 8] ^= static_cast<std::uint8_t>(1 << (flip % 8));
        ids.push_back(WithCrc(id));
    }
    std::vector<Zv3840State> fastStates, plainStates;
    for (const RomId& id : ids) {
        fastStates.push_back(Zv3840State::Fresh(id));
    }
    // Both buses start from identical copies of the states.
    plainStates = fastStates;
    // deque keeps earlier elements' addresses on emplace_back, and onBus and both buses hold those
    // addresses.
    std::deque<Zv3840Device> fastDevices, plainDevices;
    std::vector<Zv3840Device*> onBus;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        onBus.push_back(&fastDevices.emplace_back(fastStates[i]));
        plainDevices.emplace_back(plainStates[i]);
    }
    WiredAndBus fastBus(onBus);
    EveryDeviceBus plainBus(plainDevices);
    SimAdapter fast(fastBus);
    SimAdapter plain(plainBus);

    long ops = 0;
    long differences = 0;
    // Each operation runs on the fast bus first, then the plain one; returning the plain result
    // lets the search follow the plain bus. Only the first five differences are reported in
    // detail.
    Traffic(2024, ids).Run(3000, [&](auto call) {
        const int a = call(fast);
        const int b = call(plain);
        ++ops;
        if (a != b && ++differences <= 5) {
            ADD_FAILURE() << "operation " << ops << ": fast bus " << a << ", plain bus " << b;
        }
        return b;
    });
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(fastBus.replayConflicts(), 0);
    // Comparing the JSON of both sets checks every stored byte at once.
    EXPECT_EQ(StateToJson(fastStates), StateToJson(plainStates));
    // The traffic did reach the devices.
    EXPECT_NE(StateToJson(fastStates), StateToJson([&] {
                  std::vector<Zv3840State> fresh;
                  for (const RomId& id : ids) {
                      fresh.push_back(Zv3840State::Fresh(id));
                  }
                  return fresh;
              }()));
}

TEST(FastBus, DevicesThatDropOutLeaveThePerSlotPath) {
    auto sim = Make(1000);
    auto& bus = static_cast<WiredAndBus&>(sim->bus());
    Wire w{sim->adapter()};
    // After skip every device waits for a function command, so all 1000 are on the per-slot path.
    w.Skip();
    EXPECT_EQ(bus.activeDevices(), 1000u);
    // The match starts with a reset, which empties the path; only the matching device is replayed
    // onto it.
    w.Match(sim->device(17).romId);
    EXPECT_EQ(bus.activeDevices(), 1u);
    // The read's reply ends with the device idle, and Slot takes it off the path.
    w.Send({0x88, 0x00, 0x00});
    w.Recv(2);
    EXPECT_EQ(bus.activeDevices(), 0u) << "the read has ended";
}

}  // namespace
}  // namespace zv::sim::test

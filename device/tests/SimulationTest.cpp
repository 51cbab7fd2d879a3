// The commands end to end against the emulated zv3840 on the simulated bus.
#include "device/Device.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Crc8.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/LoggingAdapter.h"
#include "testing/RecordingMessages.h"
#include "testing/RomIds.h"
#include "testing/Simulated.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>

namespace zv {
namespace {

using testing::BusId;
using testing::RandomIds;
using testing::ScreenOrder;
using testing::WithCrc;
using testing::ZeroFirst;

// The default device's ROM ID in bus order, the order its eight bytes come off the bus. The screen
// text lists the same bytes reversed, as the Read ROM and search tests show.
const BusId kDefaultBusId{0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE};

// The program's objects on a simulated bus with the given number of devices.
struct SimRig {
    // Builds the simulation first and hands its adapter to the stack. This works only because
    // simulation is declared before stack, since members are initialised in declaration order. A
    // failed OpenAdapter is recorded as a test failure carrying the reported problem.
    explicit SimRig(int devices = 1)
        : simulation(testing::MakeSimulation(Devices(devices))),
          stack(clock, messages, simulation->adapter()) {
        QString problem;
        EXPECT_TRUE(stack.OpenAdapter(&problem)) << problem.toStdString();
    }
    // Options with only the device count changed; every other simulation option keeps its default.
    static sim::SimOptions Devices(int devices) {
        sim::SimOptions options;
        options.devices = devices;
        return options;
    }
    // Gives direct access to an emulated device's state, so tests can seed IDs or memory and check
    // results without going over the bus.
    sim::Zv3840State& device(int i = 0) { return simulation->device(i); }

    std::unique_ptr<sim::Simulation> simulation;
    VirtualClock clock;
    testing::RecordingMessages messages;
    BusStack stack;
    // These references bind into stack, so they must stay declared after it.
    Bus& bus = stack.bus();
    Link& link = stack.link();
    Device& device0 = stack.device();
};

// ---- Search ----

TEST(SimSearch, OneDeviceIsListedAfterOnePassAndTheNextOnlyRestarts) {
    SimRig rig;
    // Wrapping the simulation adapter counts each bus operation from here on; opening the adapter
    // in the constructor is not counted.
    testing::LoggingAdapter counted(rig.simulation->adapter());
    rig.bus.SetAdapter(counted);
    SearchState state;
    // With one device, no bit position answers both 0 and 1, so the pass ends with no discrepancy
    // and the done flag set.
    ASSERT_TRUE(rig.link.SearchRom(state));
    EXPECT_EQ(state.doneFlag, 1);
    EXPECT_EQ(state.lastDiscrepancy, 0);
    // The test expects the ID at buffer positions 5 to 12, in bus order.
    EXPECT_EQ((std::vector<int>(state.buffer.begin() + 5, state.buffer.begin() + 13)),
              (std::vector<int>{0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE}));
    EXPECT_TRUE(rig.clock.waits().empty());  // the search makes no waits
    // With the done flag set the next pass only resets and restarts the search.
    const long before = counted.calls();
    EXPECT_FALSE(rig.link.SearchRom(state));
    // Only one adapter call is made: the pass that sees the done flag resets and clears the state
    // without searching.
    EXPECT_EQ(counted.calls() - before, 1);
    EXPECT_EQ(state.doneFlag, 0);
    EXPECT_EQ(state.lastDiscrepancy, 0);

    // SearchBus gives the ID in screen order, reversed from the bus, and SearchEntry prefixes it
    // with the device index.
    const std::vector<RomId> found = SearchBus(rig.link);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(SearchEntry(0, found[0]), QStringLiteral("Device (0) =    DE AB CD EF 12 34 56 09 "));
}

TEST(SimSearch, NoDeviceEndsThePassAtOnceAndKeepsTheDoneFlag) {
    SimRig rig(0);
    testing::LoggingAdapter counted(rig.simulation->adapter());
    rig.bus.SetAdapter(counted);
    SearchState state;
    // A stale discrepancy is preset to show that the pass clears it.
    state.lastDiscrepancy = 17;
    EXPECT_FALSE(rig.link.SearchRom(state));
    EXPECT_EQ(state.lastDiscrepancy, 0);
    EXPECT_EQ(state.doneFlag, 0);
    // After the two bit reads find no device, the pass stops at four calls in all.
    EXPECT_EQ(counted.calls(), 4);  // reset, F0, two bits
    EXPECT_TRUE(SearchBus(rig.link).empty());
}

TEST(SimSearch, TwoDevicesFirstDifferingAtBit20) {
    SimRig rig(2);
    BusId other = kDefaultBusId;
    // Bit 20 counted from 1 is zero-based index 19, which is byte 2 × 8 + bit 3. So 0x34 becomes
    // 0x34 ^ 0x08 = 0x3C.
    other[2] ^= 0x08;  // bit 20 is bit 3 of the third bus byte; the default device has 0 there
    other = WithCrc(other);
    rig.device(0).romId = kDefaultBusId;
    rig.device(1).romId = other;

    SearchState state;
    // Searching zero first, the first pass follows the 0 branch at bit 20 and finds the default
    // device. It records 20 as the last discrepancy and leaves the done flag clear.
    ASSERT_TRUE(rig.link.SearchRom(state));
    EXPECT_EQ(state.lastDiscrepancy, 20);
    EXPECT_EQ(state.doneFlag, 0);
    // buffer[7] is buffer offset 5 plus byte 2, the byte that holds bit 20.
    EXPECT_EQ(state.buffer[7], 0x34);
    // The second pass takes the 1 branch at bit 20, giving 0x3C. No discrepancy remains, so the
    // done flag is set.
    ASSERT_TRUE(rig.link.SearchRom(state));
    EXPECT_EQ(state.buffer[7], 0x3C);
    EXPECT_EQ(state.doneFlag, 1);

    EXPECT_EQ(SearchBus(rig.link),
              (std::vector<RomId>{ScreenOrder(kDefaultBusId), ScreenOrder(other)}));
}

// Every device listed once, in zero-first order, at one pass per device: reset, F0 and 64 rounds
// of two reads and a write. Random IDs, and the simulation's own for more than 999 devices.
TEST(SimSearch, ListsEveryDeviceOnceInZeroFirstOrder) {
    // 1003 and 10000 pass the 1000 bound, so their IDs come from the simulation. Smaller counts
    // get random IDs seeded by the count, so each run repeats.
    for (int count : {3, 50, 1003, 10000}) {
        SCOPED_TRACE(count);
        SimRig rig(count);
        ASSERT_EQ(rig.simulation->deviceCount(), count);
        std::vector<BusId> expected;
        if (count <= 1000) {
            expected = RandomIds(count, static_cast<std::uint32_t>(count));
            for (int i = 0; i < count; ++i) {
                rig.device(i).romId = expected[static_cast<std::size_t>(i)];
            }
        } else {
            for (int i = 0; i < count; ++i) {
                expected.push_back(rig.device(i).romId);
            }
        }
        // Sorting with ZeroFirst gives the order in which the search must find the devices.
        std::sort(expected.begin(), expected.end(), ZeroFirst);
        testing::LoggingAdapter counted(rig.simulation->adapter());
        rig.bus.SetAdapter(counted);
        const std::vector<RomId> found = SearchBus(rig.link);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(found[i], ScreenOrder(expected[i])) << i;
        }
        // Each device costs 1 reset + 1 F0 + 64 × 3 bit operations = 194 calls; for example, 50
        // devices cost 9700 calls.
        EXPECT_EQ(counted.calls(), 194L * count);
    }
}

TEST(SimSearch, StopsAtThePassLimit) {
    SimRig rig(20);
    // With 20 devices but a limit of 5 passes, exactly 5 IDs come back.
    EXPECT_EQ(SearchBus(rig.link, 5).size(), 5u);
}

// ---- Read ROM ----

TEST(SimReadRom, TraceShowsTheFrameAndTheWaits) {
    SimRig rig;
    // The trace writes into an in-memory buffer that the test reads back.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Trace trace(&out);
    // Timestamps count from this origin, so the reset line reads 0.000.
    rig.bus.SetOrigin(rig.clock.Now());
    rig.bus.SetTrace(&trace);
    const std::optional<QString> id = rig.link.ReadRomId();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, QStringLiteral("DE AB CD EF 12 34 56 09 "));
    // Flush is called before out.data() is read, so every traced line is in the buffer.
    trace.Flush();
    // The wait after the reset moves the virtual clock, so each later line is stamped 70.000. The
    // eight reads follow kDefaultBusId in bus order.
    EXPECT_EQ(QString::fromUtf8(out.data()), QStringLiteral("0.000 RESET\n"
                                                            "0.000 WAIT 0.070\n"
                                                            "70.000 W 33\n"
                                                            "70.000 R 09\n"
                                                            "70.000 R 56\n"
                                                            "70.000 R 34\n"
                                                            "70.000 R 12\n"
                                                            "70.000 R EF\n"
                                                            "70.000 R CD\n"
                                                            "70.000 R AB\n"
                                                            "70.000 R DE\n"));
}

// ---- Memory round trips ----

std::vector<int> ReadOtp(SimRig& rig) {
    // Reads page 0, then pages 1 to 3 by continuing; callers compare the 4 pages, 128 bytes, with
    // the whole OTP. EXPECT rather than ASSERT lets one failed page be reported while the rest are
    // still read.
    std::vector<int> all;
    EXPECT_EQ(rig.device0.ReadMemoryPage(0), ReadResult::Ok);
    all.insert(all.end(), rig.device0.PageBuffer().begin(), rig.device0.PageBuffer().end());
    for (int page = 1; page < 4; ++page) {
        EXPECT_EQ(rig.device0.ContinueReadPage(), ReadResult::Ok);
        all.insert(all.end(), rig.device0.PageBuffer().begin(), rig.device0.PageBuffer().end());
    }
    return all;
}

TEST(SimMemory, FreshDeviceReadsAllOnes) {
    SimRig rig;
    EXPECT_EQ(ReadOtp(rig), std::vector<int>(128, 0xFF));
    EXPECT_EQ(rig.device0.ReadPage4(0), ReadResult::Ok);
    EXPECT_EQ(std::vector<int>(rig.device0.PageBuffer().begin(), rig.device0.PageBuffer().end()),
              std::vector<int>(32, 0xFF));
    EXPECT_EQ(rig.device0.ReadEeprom(0), ReadResult::Ok);
    // Only the first 16 bytes of the page buffer are checked after an EEPROM read, the size the
    // EEPROM round trip below writes.
    EXPECT_TRUE(std::all_of(rig.device0.PageBuffer().begin(), rig.device0.PageBuffer().begin() + 16,
                            [](int v) { return v == 0xFF; }));
    EXPECT_EQ(rig.device0.ReadControl(), ReadResult::Ok);
    EXPECT_EQ(rig.device0.ControlValue() & 0x04, 0x04);  // POR
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(SimMemory, BlocksAndBytesRoundTrip) {
    SimRig rig;
    std::vector<int> otp(128);
    for (int i = 0; i < 128; ++i) {
        // For example, i = 0 gives 3, i = 1 gives 10, and i = 40 gives 283 & 0xFF = 27.
        otp[static_cast<std::size_t>(i)] = (i * 7 + 3) & 0xFF;
    }
    ASSERT_TRUE(rig.device0.WriteMemoryBlock(MemoryArea::Otp, otp, nullptr, nullptr));
    EXPECT_EQ(ReadOtp(rig), otp);

    std::vector<int> page4(32);
    for (int i = 0; i < 32; ++i) {
        // 0xC0 | i gives 0xC0 to 0xDF, each byte distinct.
        page4[static_cast<std::size_t>(i)] = 0xC0 | i;
    }
    ASSERT_TRUE(rig.device0.WriteMemoryBlock(MemoryArea::Page4, page4, nullptr, nullptr));
    ASSERT_EQ(rig.device0.ReadPage4(0), ReadResult::Ok);
    EXPECT_TRUE(std::equal(page4.begin(), page4.end(), rig.device0.PageBuffer().begin()));

    // The EEPROM takes any value, twice over.
    for (int seed : {0x00, 0x5A}) {
        std::vector<int> eeprom(16);
        for (int i = 0; i < 16; ++i) {
            eeprom[static_cast<std::size_t>(i)] = (seed + i * 17) & 0xFF;
        }
        ASSERT_TRUE(rig.device0.WriteMemoryBlock(MemoryArea::Eeprom, eeprom, nullptr, nullptr));
        ASSERT_EQ(rig.device0.ReadEeprom(0), ReadResult::Ok);
        EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), rig.device0.PageBuffer().begin()));
    }
    // Address 0x0F is the last of the 16 bytes; the result is checked in the emulated state
    // directly.
    ASSERT_TRUE(rig.device0.WriteMemoryByte(MemoryArea::Eeprom, 0x0F, 0xFF));
    EXPECT_EQ(rig.device(0).eeprom[15], 0xFF);
    // On failure, the message texts are joined with '|' to show what was reported.
    EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.texts().join('|').toStdString();
}

TEST(SimMemory, OtpBitsOnlyClear) {
    SimRig rig;
    // Over a fresh 0xFF byte, 0x0F is reached by clearing bits only, so the write succeeds.
    ASSERT_TRUE(rig.device0.WriteMemoryByte(MemoryArea::Otp, 0x25, 0x0F));
    EXPECT_EQ(rig.device(0).otp[0x25], 0x0F);
    // 0xF0 over 0x0F leaves 0x00: the read-back differs and says so.
    EXPECT_FALSE(rig.device0.WriteMemoryByte(MemoryArea::Otp, 0x25, 0xF0));
    EXPECT_EQ(rig.messages.texts(),
              QStringList{"Data was not programmed correctly to IC. Read all memory to refresh "
                          "data values."});
    // The emulated byte itself is now 0x00, not just the read-back.
    EXPECT_EQ(rig.device(0).otp[0x25], 0x00);
}

TEST(SimMemory, WriteProtectedPageDoesNotChange) {
    SimRig rig;
    // WriteStatusByte returns the value read back after the write; 0xFE at status address 0x00
    // protects page 0, per the comment.
    ASSERT_EQ(rig.device0.WriteStatusByte(0x00, 0xFE), 0xFE);  // protect page 0
    EXPECT_FALSE(rig.device0.WriteMemoryByte(MemoryArea::Otp, 0x03, 0x12));
    // Address 0x03 lies in page 0, so the byte keeps its fresh 0xFF and one message is shown.
    EXPECT_EQ(rig.device(0).otp[0x03], 0xFF);
    EXPECT_EQ(rig.messages.texts().size(), 1);
    // Page 1 is still writable; a block stops at address 0x00 of the protected page.
    EXPECT_TRUE(rig.device0.WriteMemoryByte(MemoryArea::Otp, 0x23, 0x12));
    // The messages are cleared so the next check sees only the block write's message.
    rig.messages.Clear();
    // The block starts at address 0x00, inside the protected page, so it stops at its first byte.
    EXPECT_FALSE(rig.device0.WriteMemoryBlock(MemoryArea::Otp, std::vector<int>(128, 0x00), nullptr,
                                              nullptr));
    EXPECT_EQ(rig.messages.texts(),
              QStringList{"Address 0x00 did not program correctly. Programming at addresses "
                          "after 0x00 has been canceled."});
}

TEST(SimMemory, BlockStopsWhereTheDeviceCannotTakeTheValue) {
    SimRig rig;
    // Address 0x05 is set to 0x00 first, so the block's 0xFF there cannot be programmed.
    ASSERT_TRUE(rig.device0.WriteMemoryByte(MemoryArea::Otp, 0x05, 0x00));
    // 0xFF cannot be programmed over 0x00: the read-back of 0x05 differs and the block stops.
    std::vector<int> values(128, 0x00);
    values[5] = 0xFF;
    QStringList marks;
    // The two callbacks record the numbers passed to the start and end hooks; the test expects
    // five pairs, numbered 1 to 5, before the stop.
    EXPECT_FALSE(rig.device0.WriteMemoryBlock(
        MemoryArea::Otp, values, [&](int n) { marks << QStringLiteral("S %1").arg(n); },
        [&](int n) { marks << QStringLiteral("E %1").arg(n); }));
    EXPECT_EQ(rig.messages.texts(),
              QStringList{"Address 0x05 did not program correctly. Programming at addresses "
                          "after 0x05 has been canceled."});
    EXPECT_EQ(marks,
              (QStringList{"S 1", "E 1", "S 2", "E 2", "S 3", "E 3", "S 4", "E 4", "S 5", "E 5"}));
    // The bytes before 0x05 are written; nothing reached 0x06 on.
    const auto& otp = rig.device(0).otp;
    // Addresses 0x00 to 0x05 read 0x00: the block wrote 0x00 to 0x00..0x04, and 0x05 kept its
    // earlier 0x00.
    EXPECT_TRUE(std::all_of(otp.begin(), otp.begin() + 6, [](int v) { return v == 0x00; }));
    EXPECT_TRUE(std::all_of(otp.begin() + 6, otp.end(), [](int v) { return v == 0xFF; }));
}

// ---- Status, CONTROL, message and key ----

TEST(SimStatus, WriteThenRead) {
    SimRig rig;
    ASSERT_EQ(rig.device0.WriteStatusByte(0x01, 0x5A), 0x5A);
    std::vector<int> status;
    // ReadStatus calls back once per status byte with its address and value; only address 0x01
    // differs from the fresh 0xFF.
    ASSERT_TRUE(rig.device0.ReadStatus([&](int, int v) { status.push_back(v); }));
    EXPECT_EQ(status, (std::vector<int>{0xFF, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Builds a fixed 20-byte message for each seed. Seed 1 gives 31, 42 and so on, up to (31 + 209) &
// 0xFF = 240 at i = 19.
std::array<int, 20> MessageBytes(int seed) {
    std::array<int, 20> m{};
    for (int i = 0; i < 20; ++i) {
        m[static_cast<std::size_t>(i)] = (seed * 31 + i * 11) & 0xFF;
    }
    return m;
}

TEST(SimControl, DigestAfterAuth) {
    SimRig rig;
    ASSERT_TRUE(rig.device0.WriteMessage(MessageBytes(1)));
    // CONTROL 0x01 is written after the message, and the DONE bit is checked next.
    ASSERT_TRUE(rig.device0.WriteControl(0x01));
    ASSERT_EQ(rig.device0.ReadControl(), ReadResult::Ok);
    EXPECT_EQ(rig.device0.ControlValue() & 0x02, 0x02);  // DONE
    std::vector<int> digest;
    ASSERT_EQ(rig.device0.ReadDigest([&](int, int v) { digest.push_back(v); }), ReadResult::Ok);
    ASSERT_EQ(digest.size(), 20u);
    // The digest read over the bus is compared with the emulated device's own digest, so this
    // checks the transfer, not the SHA-1.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(digest[static_cast<std::size_t>(i)],
                  rig.device(0).digest[static_cast<std::size_t>(i)]);
    }
    ASSERT_TRUE(rig.device0.WriteControl(0x00));  // clears POR and DONE
    ASSERT_EQ(rig.device0.ReadControl(), ReadResult::Ok);
    EXPECT_EQ(rig.device0.ControlValue() & 0x06, 0x00);
}

TEST(SimControl, LockedKeyHalfDoesNotChange) {
    SimRig rig;
    ASSERT_TRUE(rig.device0.WriteMessage(MessageBytes(2), false));
    ASSERT_TRUE(rig.device0.ProgramKeyHalf(0x40));
    const auto k0 = rig.device(0).k0;
    // The test expects the programmed K0 to differ from all 0xFF.
    EXPECT_NE(k0, (std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(rig.device0.WriteStatusByte(0x00, 0xBF).has_value());  // LOCKK0
    ASSERT_TRUE(rig.device0.WriteMessage(MessageBytes(3), false));
    // ProgramKeyHalf still returns true, so its success only means the device answered; the half
    // itself is checked in the emulated state.
    EXPECT_TRUE(rig.device0.ProgramKeyHalf(0x40));  // the device answers; the half stays
    EXPECT_EQ(rig.device(0).k0, k0);
    // K1 is not locked.
    const auto k1 = rig.device(0).k1;
    // 0x80 reaches K1 where 0x40 reached K0, as the checks on k0 and k1 show.
    ASSERT_TRUE(rig.device0.ProgramKeyHalf(0x80));
    EXPECT_NE(rig.device(0).k1, k1);
}

// ---- Addressing and faults ----

TEST(SimAddressing, MatchRomReachesOnlyTheSelectedDevice) {
    SimRig rig(2);
    // In MultipleDevices mode, commands go to the selected ROM ID, given here in screen order,
    // reversed from the device's bus order.
    rig.link.SetMode(AddressingMode::MultipleDevices);
    rig.link.SetSelectedRomId(ScreenOrder(rig.device(1).romId));
    ASSERT_TRUE(rig.device0.WriteMemoryByte(MemoryArea::Eeprom, 0x02, 0x42));
    EXPECT_EQ(rig.device(1).eeprom[2], 0x42);
    // Device 0 keeps its fresh 0xFF, so the write reached device 1 alone.
    EXPECT_EQ(rig.device(0).eeprom[2], 0xFF);
}

TEST(SimFaults, SilentBus) {
    SimRig rig;
    sim::FaultOptions faults;
    faults.silentBus = true;
    // The fault adapter wraps the simulation's adapter, so only the faults set in the options
    // change the answers.
    const std::unique_ptr<Adapter> silent =
        sim::MakeFaultAdapter(rig.simulation->adapter(), faults);
    rig.bus.SetAdapter(*silent);
    // The search adds no message; the three texts below come from the ROM read, the page read and
    // the write, in that order.
    EXPECT_TRUE(SearchBus(rig.link).empty());
    EXPECT_FALSE(rig.link.ReadRomId().has_value());
    EXPECT_EQ(rig.device0.ReadMemoryPage(0), ReadResult::FrameCrcMismatch);
    EXPECT_FALSE(rig.device0.WriteMemoryByte(MemoryArea::Otp, 0, 0));
    EXPECT_EQ(rig.messages.texts(),
              (QStringList{"CRC did not match for ROM ID.",
                           "CRC did not match for Read Memory/Page CRC Command and Address.",
                           "CRC mismatch of Write Memory Command, low byte and high byte "
                           "address. Programming cancelled"}));
    // The failed write leaves the emulated OTP untouched.
    EXPECT_EQ(rig.device(0).otp[0], 0xFF);
}

TEST(SimFaults, AdapterErrorStopsTheCommandWithAMessage) {
    SimRig rig;
    sim::FaultOptions faults;
    // The failure is set to fall within the page read below; Run reports it as one "Adapter error"
    // message and returns false.
    faults.failAfterOps = 20;
    const std::unique_ptr<Adapter> failing =
        sim::MakeFaultAdapter(rig.simulation->adapter(), faults);
    rig.bus.SetAdapter(*failing);
    BusSession session(rig.messages);
    // The page read's own result is dropped; only the session's return value and its message are
    // checked.
    EXPECT_FALSE(session.Run([&] { rig.device0.ReadMemoryPage(0); }));
    ASSERT_EQ(rig.messages.texts().size(), 1);
    EXPECT_TRUE(rig.messages.texts()[0].startsWith(QStringLiteral("Adapter error")));
}

}  // namespace
}  // namespace zv

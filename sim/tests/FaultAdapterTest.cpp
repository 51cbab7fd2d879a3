// The fault wrapper over the simulated bus and over a recording adapter.
#include "sim/FaultAdapter.h"
#include "sim/Simulation.h"
#include "sim/tests/SimWire.h"
#include "testing/ScriptedAdapter.h"

#include <gtest/gtest.h>

#include <bit>

namespace zv::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The ROM ID that a one-device simulation reports. The tests compare reads against it, or against
// all 0xFF for a bus that does not answer.
const Bytes kId{0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE};

// Builds a simulation with the given number of devices. A failed creation is recorded as a test
// failure that carries the reason, and the pointer is returned either way.
std::unique_ptr<Simulation> Make(int devices = 1) {
    QString error;
    SimOptions options;
    options.devices = devices;
    auto sim = Simulation::Create(options, &error);
    EXPECT_TRUE(sim) << error.toStdString();
    return sim;
}

// Ten adapter operations: the reset, the 0x33 byte and eight byte reads. The leaveAfterOps test
// counts on this number.
Bytes ReadRom(Adapter& adapter) {
    Wire w{adapter};
    w.Reset();
    w.Send({0x33});
    return w.Recv(8);
}

TEST(FaultAdapterTest, WithoutFaultsEverythingPassesThrough) {
    auto sim = Make();
    auto faulty = MakeFaultAdapter(sim->adapter(), FaultOptions{});
    EXPECT_EQ(faulty->ListFree(), QStringList{QStringLiteral("SIM0")});
    EXPECT_EQ(faulty->Open(QStringLiteral("SIM0")), 0);
    // A name that ListFree did not offer fails with a nonzero result and leaves OpenError
    // non-empty.
    EXPECT_NE(faulty->Open(QStringLiteral("SIM9")), 0);
    EXPECT_FALSE(faulty->OpenError().isEmpty());
    EXPECT_EQ(ReadRom(*faulty), kId);
}

TEST(FaultAdapterTest, SilentBusReadsIdleAndWritesReachNothing) {
    auto sim = Make();
    FaultOptions faults;
    faults.silentBus = true;
    auto faulty = MakeFaultAdapter(sim->adapter(), faults);
    EXPECT_EQ(ReadRom(*faulty), Bytes(8, 0xFF));
    // An idle bit read returns 128, which Wire::RecvBit counts as a 1.
    EXPECT_EQ(faulty->Read(kModeSingleWire, kSubBit), 128);
    Wire w{*faulty};
    w.Skip();
    // This is the same byte sequence that the state-file tests use to write EEPROM byte 0.
    w.Send({0x0E, 0x00, 0x00, 0x00});
    EXPECT_EQ(w.Recv(2), (Bytes{0xFF, 0xFF}));
    // A fresh device holds 0xFF here, so the byte still reading 0xFF shows that the written 0x00
    // never arrived.
    EXPECT_EQ(sim->device(0).eeprom[0], 0xFF);
}

TEST(FaultAdapterTest, DevicesLeaveAfterTheGivenNumberOfOperations) {
    auto sim = Make();
    FaultOptions faults;
    faults.leaveAfterOps = 6;  // reset, 0x33, then four ID bytes
    auto faulty = MakeFaultAdapter(sim->adapter(), faults);
    // Of ReadRom's ten operations, the first six pass through. Operations 7 to 10 are the last
    // four ID reads, and they come back idle as 0xFF.
    EXPECT_EQ(ReadRom(*faulty), (Bytes{0x09, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ReadRom(*faulty), Bytes(8, 0xFF)) << "and they stay away";
    // Nothing reaches them any more.
    Wire w{*faulty};
    w.Skip();
    w.Send({0x0E, 0x00, 0x00, 0x00});
    w.Recv(2);
    EXPECT_EQ(sim->device(0).eeprom[0], 0xFF);
}

TEST(FaultAdapterTest, FailingAdapterRaisesAdapterErrorFromTheGivenOperationOn) {
    auto sim = Make();
    FaultOptions faults;
    // Operations 1 and 2 (the reset and 0x33) pass. Operation 3, the first Recv, throws, and so
    // does every later operation.
    faults.failAfterOps = 2;
    auto faulty = MakeFaultAdapter(sim->adapter(), faults);
    Wire w{*faulty};
    w.Reset();
    w.Send({0x33});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            w.Recv();
            ADD_FAILURE() << "operation 3 should have failed";
        } catch (const AdapterError& e) {
            EXPECT_NE(std::string(e.what()).find("stopped answering"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(faulty->Switch(1), AdapterError);
    EXPECT_THROW(faulty->Write(kModeSingleWire, kSubByte, 0), AdapterError);
}

TEST(FaultAdapterTest, BitErrorsFlipAtTheRateReproduciblyFromTheSeed) {
    // With no devices, every idle read is all ones. This reads 2000 bytes (16,000 bits) plus 400
    // single bits, each stored as 1 or 0, for 16,400 bits in total.
    auto readIdle = [](double rate, std::uint64_t seed) {
        auto empty = Make(0);  // an idle wire reads all ones
        FaultOptions faults;
        faults.bitErrorRate = rate;
        faults.seed = seed;
        auto faulty = MakeFaultAdapter(empty->adapter(), faults);
        Wire w{*faulty};
        Bytes bytes = w.Recv(2000);
        for (int i = 0; i < 400; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(w.RecvBit()));
        }
        return bytes;
    };
    // Counts the zero bits in the 2000 bytes, then the single-bit entries that read 0. Against an
    // all-ones idle bus, each zero is one flip.
    auto flipped = [](const Bytes& bytes) {
        long n = 0;
        for (std::size_t i = 0; i < 2000; ++i) {
            n += 8 - std::popcount(static_cast<unsigned>(bytes[i]));
        }
        for (std::size_t i = 2000; i < bytes.size(); ++i) {
            n += bytes[i] == 0;
        }
        return n;
    };
    const Bytes a = readIdle(0.1, 42);
    EXPECT_EQ(readIdle(0.1, 42), a) << "same seed, same errors";
    EXPECT_NE(readIdle(0.1, 43), a);
    // 16,400 bits at 10 %: 1,640 expected, standard deviation about 38.
    const long errors = flipped(a);
    // The bounds are 1640 minus and plus 190, about five standard deviations, so a correct rate
    // almost never fails.
    EXPECT_GT(errors, 1450);
    EXPECT_LT(errors, 1830);
    EXPECT_EQ(flipped(readIdle(0.0, 42)), 0);
    // At rate 1.0, every one of the 16,400 bits flips.
    EXPECT_EQ(flipped(readIdle(1.0, 42)), 16400);
}

TEST(FaultAdapterTest, BitErrorsHitWrittenBitsToo) {
    testing::ScriptedAdapter recorder;
    FaultOptions faults;
    faults.bitErrorRate = 1.0;
    auto faulty = MakeFaultAdapter(recorder, faults);
    // At rate 1.0, each written bit is inverted: 0x3C (00111100) reaches the recorder as 0xC3
    // (11000011), and bit 1 arrives as 0. The reset and the switch are recorded unchanged.
    faulty->Write(kModeSingleWire, kSubByte, 0x3C);
    faulty->Write(kModeSingleWire, kSubBit, 1);
    faulty->Read(kModeSingleWire, kSubReset);
    faulty->Switch(1);
    EXPECT_EQ(recorder.ops, (QStringList{QStringLiteral("W C3"), QStringLiteral("WBIT 0"),
                                         QStringLiteral("RESET"), QStringLiteral("SWITCH 1")}));
}

}  // namespace
}  // namespace zv::sim::test

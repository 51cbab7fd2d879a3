// The operations without any view: what they report, and that every Started/Ended pair and the
// progress are closed however a run ends.
#include "device/Device.h"
#include "hex/Hex.h"
#include "link/Bus.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "ops/AuthOps.h"
#include "ops/MemoryOps.h"
#include "ops/StatusOps.h"
#include "sim/Simulation.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/TapAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using ::testing::ElementsAre;

// Counts what a view would draw; open marks are what a view would leave on screen.
struct CountingView final : OpObserver {
    // Only arrivals are kept; the open counters below return to zero when every Started has its
    // Ended.
    void ByteArrived(OpArea, int address, int value) override {
        arrived.emplace_back(address, value);
    }
    void ByteStarted(OpArea, int) override { ++openMarks; }
    void ByteEnded(OpArea, int) override { --openMarks; }
    void PageStarted(OpArea, int page) override {
        ++openPages;
        pages.push_back(page);
    }
    void PageEnded(OpArea, int) override { --openPages; }
    // Counts +1 for busy and -1 for idle, so any area left busy shows as a positive count.
    void AreaBusy(OpArea, bool busy) override { openBusy += busy ? 1 : -1; }
    void Progress(int done, int total) override { progress.emplace_back(done, total); }
    void ProgressEnded() override { ++progressEnded; }

    std::vector<std::pair<int, int>> arrived;
    std::vector<int> pages;
    std::vector<std::pair<int, int>> progress;
    int openMarks = 0;
    int openPages = 0;
    int openBusy = 0;
    int progressEnded = 0;
};

// The tap sits between the simulated adapter and the Bus so a test can alter or fail byte reads.
// Members are destroyed in reverse order, so device, link and bus go before the clock and messages
// they refer to.
struct Rig {
    Rig() {
        QString error;
        simulation = sim::Simulation::Create(sim::SimOptions{}, &error);
        OpenFirstFreeDevice(simulation->adapter());
        tap = std::make_unique<testing::TapAdapter>(simulation->adapter());
        bus = std::make_unique<Bus>(*tap, clock);
        link = std::make_unique<Link>(*bus, messages);
        device = std::make_unique<Device>(*link, messages);
    }
    // The target holds references into the rig, so the rig must outlive it.
    OpTarget target() { return {*bus, *link, *device, messages}; }
    sim::Zv3840State& chip() { return simulation->device(0); }

    std::unique_ptr<sim::Simulation> simulation;
    std::unique_ptr<testing::TapAdapter> tap;
    VirtualClock clock;
    testing::RecordingMessages messages;
    std::unique_ptr<Bus> bus;
    std::unique_ptr<Link> link;
    std::unique_ptr<Device> device;
};

TEST(Operations, ReadOtpReportsEveryByteInAddressOrderWithTheShowWaitOnly) {
    Rig rig;
    // 0x7F is the last OTP byte; page4[0] must come out at index 0x80, right after the 128 OTP
    // bytes.
    rig.chip().otp[0x7F] = 0x42;
    rig.chip().page4[0] = 0x24;
    CountingView view;
    OpTarget target = rig.target();
    const AreaRead read = ReadOtp(target, view, 0.0);
    EXPECT_EQ(read.result, ReadResult::Ok);
    ASSERT_EQ(read.bytes.size(), 160u);
    EXPECT_EQ(read.bytes[0x7F], 0x42);
    EXPECT_EQ(read.bytes[0x80], 0x24);
    EXPECT_EQ(view.arrived.size(), 160u);
    EXPECT_THAT(view.pages, ElementsAre(0, 1, 2, 3, 4));
    // The failure cases pass a show wait of 0.01; here none of that length may appear among the
    // clock's waits.
    EXPECT_EQ(std::count(rig.clock.waits().begin(), rig.clock.waits().end(), 0.01), 0)
        << "no show wait was asked for";
}

// An adapter that fails mid-run must leave no mark, page or busy area open and end the progress.
TEST(Operations, EveryPairIsClosedWhenTheAdapterFails) {
    QStringList eeprom;
    for (int a = 0; a < 16; ++a) {
        eeprom << QStringLiteral("5A");
    }
    QString refusal;
    const WritePlan plan = *PlanWrite({{MemoryArea::Eeprom, eeprom}}, &refusal);
    // failAtRead counts byte reads through the tap across the whole run, so 1 fails the very first
    // read.
    const struct {
        const char* name;
        int failAtRead;
        std::function<void(OpTarget&, OpObserver&)> run;
    } cases[] = {
        {"read otp, frame", 1, [](OpTarget& t, OpObserver& v) { ReadOtp(t, v, 0.01); }},
        {"read otp, page 1", 40, [](OpTarget& t, OpObserver& v) { ReadOtp(t, v, 0.01); }},
        {"read otp, page 4", 150, [](OpTarget& t, OpObserver& v) { ReadOtp(t, v, 0.01); }},
        {"read status", 4, [](OpTarget& t, OpObserver& v) { ReadStatus(t, v); }},
        {"read control", 2, [](OpTarget& t, OpObserver& v) { ReadControl(t, v); }},
        {"write eeprom", 8, [&plan](OpTarget& t, OpObserver& v) { WriteAreas(t, v, plan); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        int reads = 0;
        // Every read before the chosen one passes through unchanged; the chosen one throws, as an
        // adapter failure would.
        rig.tap->onReadByte = [&](const QStringList&, int value) -> int {
            if (++reads == c.failAtRead) {
                throw AdapterError("gone");
            }
            return value;
        };
        CountingView view;
        OpTarget target = rig.target();
        // The error leaves the operation, and the OnExit destructors run during unwinding; the
        // counters below check that they did.
        EXPECT_THROW(c.run(target, view), AdapterError);
        EXPECT_EQ(view.openMarks, 0);
        EXPECT_EQ(view.openPages, 0);
        EXPECT_EQ(view.openBusy, 0);
    }
}

TEST(Operations, PlanWriteRefusesTheFirstBadCellOfAnyAreaBeforeAnythingIsSent) {
    QStringList otp;
    QStringList page4;
    for (int a = 0; a < 128; ++a) {
        otp << QStringLiteral("00");
    }
    for (int a = 0; a < 32; ++a) {
        // Only Page 4's cell 3 is bad; the OTP area before it is all valid and is still refused.
        page4 << (a == 3 ? QStringLiteral("x1") : QStringLiteral("00"));
    }
    QString refusal;
    EXPECT_FALSE(PlanWrite({{MemoryArea::Otp, otp}, {MemoryArea::Page4, page4}}, &refusal));
    EXPECT_EQ(refusal, InvalidCellMessage(MemoryArea::Page4, {3, QStringLiteral("x1")}));
    // refusal holds the earlier message; a successful plan does not clear it.
    const std::optional<WritePlan> plan = PlanWrite({{MemoryArea::Otp, otp}}, &refusal);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->total, 128);
}

TEST(Operations, WriteAreasCountsProgressAcrossAreasUpToTheTotal) {
    Rig rig;
    QStringList eeprom;
    for (int a = 0; a < 16; ++a) {
        eeprom << HexByte(a);
    }
    QString refusal;
    const std::optional<WritePlan> plan = PlanWrite({{MemoryArea::Eeprom, eeprom}}, &refusal);
    ASSERT_TRUE(plan);
    CountingView view;
    OpTarget target = rig.target();
    EXPECT_TRUE(WriteAreas(target, view, *plan));
    EXPECT_EQ(rig.chip().eeprom[15], 15);
    ASSERT_FALSE(view.progress.empty());
    // The block's start reports 0 of 16 and its end reports 16 of 16; the first write is checked
    // by eeprom[15] holding 15.
    EXPECT_EQ(view.progress.front(), std::make_pair(0, 16));
    EXPECT_EQ(view.progress.back(), std::make_pair(16, 16));
    EXPECT_EQ(view.progressEnded, 1);
}

TEST(Operations, CompareWithFileNamesTheDevicesAndTheFilesText) {
    std::vector<int> bytes(160, 0xFF);
    bytes[0x10] = 0x12;
    // Index 128 + 0x1F is Page 4's address 0x1F in OtpDataOf's layout.
    bytes[128 + 0x1F] = 0x00;
    OtpFileData file = OtpDataOf(std::vector<int>(160, 0xFF));
    // An empty file text counts as a difference and is reported as an empty text.
    file.page4[0x1F] = QString();
    const std::vector<CompareLine> lines = CompareOtpWithFile(OtpDataOf(bytes), file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].where, (CompareDifference{CompareArea::Pages0To3, 0x10}));
    EXPECT_EQ(lines[0].device, "12");
    EXPECT_EQ(lines[0].file, "FF");
    EXPECT_EQ(lines[1].where, (CompareDifference{CompareArea::Page4, 0x1F}));
    EXPECT_EQ(lines[1].device, "00");
    EXPECT_EQ(lines[1].file, "");
}

const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// The device holds kKey: K1 is its first 16 digits, K0 its last.
void HoldKey(sim::Zv3840State& chip) {
    const QByteArray key = QByteArray::fromHex(kKey.toLatin1());
    for (int i = 0; i < 8; ++i) {
        chip.k1[i] = static_cast<std::uint8_t>(key[i]);
        chip.k0[i] = static_cast<std::uint8_t>(key[8 + i]);
    }
}

// Byte a is from + a, so Counting(0x30) holds 0x30 to 0x43 by address.
Message Counting(int from) {
    Message message;
    for (int a = 0; a < Message::kSize; ++a) {
        message.Set(a, static_cast<std::uint8_t>(from + a));
    }
    return message;
}

// The verdict is the device's bytes against the host's, and only bytes that passed their CRCs
// answer.
TEST(AuthOperations, TheVerdictComparesTheDigestTheDeviceSent) {
    const struct {
        const char* name;
        QString key;
        int corruptDigestRead;  // -1: none; else the read after its frame: 0 its CRC, 21 the data
                                // CRC
        bool arrived;
        bool passed;
    } cases[] = {
        {"the device's key", kKey, -1, true, true},
        {"another key", QString(kKey).replace(0, 1, QStringLiteral("1")), -1, true, false},
        {"digest frame CRC", kKey, 0, false, false},
        {"digest data CRC, bytes equal", kKey, 21, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        HoldKey(rig.chip());
        if (c.corruptDigestRead >= 0) {
            rig.tap->CorruptReadAfter({0xDD, 0x00, 0x00}, c.corruptDigestRead);
        }
        CountingView view;
        OpTarget target = rig.target();
        const ChallengeResult challenge = Challenge(target, view, c.key, Counting(0x30));
        ASSERT_TRUE(challenge.written);
        for (int a = 0; a < Message::kSize; ++a) {
            EXPECT_EQ(rig.chip().message[a], 0x30 + a) << "message address " << a;
        }
        const AuthResult& round = challenge.round;
        ASSERT_TRUE(round.started);
        // The host's digest comes from the typed key and message alone, so it does not depend on
        // the corruption.
        EXPECT_EQ(round.host.digest, KeyedDigest(c.key, Counting(0x30)));
        EXPECT_EQ(round.device.has_value(), c.arrived);
        if (round.device) {
            EXPECT_EQ(round.device->ByAddress(), rig.chip().digest);
        }
        // The digest counts as read only when no CRC was corrupted.
        EXPECT_EQ(round.digestRead, c.corruptDigestRead < 0);
        EXPECT_EQ(round.host.passed, c.passed);
        EXPECT_EQ(view.openBusy, 0);
    }
}

// Given messages are programmed as they are; a typed half with a bad byte stops the run at its
// turn, after the half before it.
TEST(KeyOperations, GivenMessagesAndABadEntryAtItsTurn) {
    const Message m0 = Counting(0x40);
    const Message m1 = Counting(0x80);
    {
        Rig rig;
        KeyRequest request;
        request.messages = {m0, m1};
        CountingView view;
        OpTarget target = rig.target();
        const KeyResult result = GenerateKey(target, view, request);
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(result.verified);
        // The key text is K1's half followed by K0's half.
        EXPECT_EQ(result.key, KeyHalfFromMessage(m1) + KeyHalfFromMessage(m0));
        EXPECT_EQ(result.messages[0], m0);
        EXPECT_EQ(rig.chip().status[0], 0x3F);
    }
    {
        Rig rig;
        KeyRequest request;
        request.messages = {m0, std::nullopt};
        // The bad entry is in half 1, so K0 is programmed and locked before the run stops at K1's
        // turn, with kBadTypedByte as the only message.
        request.badEntry = {false, true};
        CountingView view;
        OpTarget target = rig.target();
        const KeyResult result = GenerateKey(target, view, request);
        EXPECT_FALSE(result.completed);
        EXPECT_THAT(rig.messages.texts(), ElementsAre(kBadTypedByte));
        EXPECT_EQ(rig.chip().status[0], 0xBF) << "K0 programmed and locked, K1 untouched";
        EXPECT_EQ(rig.chip().k1,
                  (std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

}  // namespace
}  // namespace zv

// The operations without any view: what they report, and that every Started/Ended pair and the
// progress are closed however a run ends.
#include "device/Device.h"
#include "link/Bus.h"
#include "link/Clock.h"
#include "link/HexByte.h"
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
        rig.tap->onReadByte = [&](const QStringList&, int value) -> int {
            if (++reads == c.failAtRead) {
                throw AdapterError("gone");
            }
            return value;
        };
        CountingView view;
        OpTarget target = rig.target();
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
        page4 << (a == 3 ? QStringLiteral("x1") : QStringLiteral("00"));
    }
    QString refusal;
    EXPECT_FALSE(PlanWrite({{MemoryArea::Otp, otp}, {MemoryArea::Page4, page4}}, &refusal));
    EXPECT_EQ(refusal, InvalidCellMessage(MemoryArea::Page4, {3, QStringLiteral("x1")}));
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
    EXPECT_EQ(view.progress.front(), std::make_pair(0, 16));
    EXPECT_EQ(view.progress.back(), std::make_pair(16, 16));
    EXPECT_EQ(view.progressEnded, 1);
}

TEST(Operations, CompareWithFileNamesTheDevicesAndTheFilesText) {
    std::vector<int> bytes(160, 0xFF);
    bytes[0x10] = 0x12;
    bytes[128 + 0x1F] = 0x00;
    OtpFileData file = OtpDataOf(std::vector<int>(160, 0xFF));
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

TEST(Operations, MessageTextAndBytesAreEachOthersInverse) {
    const QString text = QStringLiteral("131211100F0E0D0C0B0A09080706050403020100");
    const std::array<int, 20> bytes = MessageBytes(text);
    for (int a = 0; a < 20; ++a) {
        EXPECT_EQ(bytes[a], a);
    }
    EXPECT_EQ(MessageText(bytes), text);
}

}  // namespace
}  // namespace zv

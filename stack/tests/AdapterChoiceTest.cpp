/*
 * Tests AdapterChoice, which picks and opens the bus master, and BusStack, which builds the bus
 * and trace on it. A scripted, a failing or a missing adapter is each expected to leave the null
 * adapter in place, reading 0xFF. The simulated bus is checked through its trace, its ROM id and
 * its state file.
 */
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "stack/BusStack.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/ScriptedAdapter.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace zv {
namespace {

using testing::RecordingMessages;
using testing::ScriptedAdapter;

// Fails the way a broken adapter driver does: with an adapter error instead of a result.
class FailingAdapter final : public Adapter {
public:
    // One free name is listed, so Open goes on to call Open() and meets the throw.
    QStringList ListFree() override { return {QStringLiteral("BROKEN")}; }
    int Open(const QString&) override { throw AdapterError("port vanished"); }
    int Read(int, int) override { throw AdapterError("port vanished"); }
    void Write(int, int, int) override { throw AdapterError("port vanished"); }
    void Switch(int) override { throw AdapterError("port vanished"); }
};

TEST(AdapterChoice, NoAdapterChosenMeansNoneIsFreeAndTheNullAdapterStandsIn) {
    // Empty Options means no adapter: Open returns false but sets no problem, clearing the stale
    // text.
    AdapterChoice choice{Options{}};
    QString problem = QStringLiteral("stale");
    EXPECT_FALSE(choice.Open(&problem));
    EXPECT_TRUE(problem.isEmpty());
    // These are the null adapter's fixed answers for a byte read and a bit read.
    EXPECT_EQ(choice.Current().Read(kModeSingleWire, kSubByte), 0xFF);
    EXPECT_EQ(choice.Current().Read(kModeSingleWire, kSubBit), 128);
}

TEST(AdapterChoice, AMissingSerialPortIsReportedWithItsName) {
    Options options;
    options.adapter = QStringLiteral("serial");
    // The problem must name the port so the user sees which one is missing.
    options.adapterSetting = QStringLiteral("/dev/ttyUSB-missing-7,pulse=rts");
    AdapterChoice choice{options};
    QString problem;
    EXPECT_FALSE(choice.Open(&problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("/dev/ttyUSB-missing-7"))) << problem.toStdString();
}

// Only the first listed name is opened; scripted.opened records which one.
TEST(AdapterChoice, OpensTheFirstFreeAdapterOnce) {
    auto owned = std::make_unique<ScriptedAdapter>();
    ScriptedAdapter& scripted = *owned;
    scripted.free = {QStringLiteral("FIRST"), QStringLiteral("SECOND")};
    AdapterChoice choice{std::move(owned)};
    QString problem;
    ASSERT_TRUE(choice.Open(&problem));
    EXPECT_EQ(scripted.opened, QStringLiteral("FIRST"));
    EXPECT_EQ(&choice.Current(), &scripted);
}

TEST(AdapterChoice, AnAdapterThatDoesNotOpenLeavesTheNullAdapter) {
    auto owned = std::make_unique<ScriptedAdapter>();
    // A nonzero open result counts as not opened.
    owned->openResult = 5;
    ScriptedAdapter& scripted = *owned;
    AdapterChoice choice{std::move(owned)};
    QString problem;
    EXPECT_FALSE(choice.Open(&problem));
    EXPECT_NE(&choice.Current(), &scripted);
    EXPECT_EQ(choice.Current().Read(kModeSingleWire, kSubByte), 0xFF);
}

TEST(AdapterChoice, AnAdapterErrorWhileOpeningCountsAsNotOpened) {
    AdapterChoice choice{std::make_unique<FailingAdapter>()};
    QString problem;
    EXPECT_FALSE(choice.Open(&problem));
    // The AdapterError's text becomes the problem word for word.
    EXPECT_EQ(problem, QStringLiteral("port vanished"));
    EXPECT_EQ(choice.Current().Read(kModeSingleWire, kSubByte), 0xFF);
}

TEST(BusStack, TraceCountsFromTheAdapterOpenAndTheBusUsesTheOpenedAdapter) {
    VirtualClock clock;
    RecordingMessages messages;
    auto owned = std::make_unique<ScriptedAdapter>();
    ScriptedAdapter& scripted = *owned;
    QBuffer trace;
    trace.open(QIODevice::WriteOnly);
    BusStack stack(clock, messages, std::make_unique<AdapterChoice>(std::move(owned)), &trace);

    // The clock has moved before the open, yet the trace times start at 0.000. So the trace counts
    // from the adapter's open, not from the clock's zero.
    clock.Advance(5.0);
    QString problem;
    ASSERT_TRUE(stack.OpenAdapter(&problem));
    stack.bus().SettleDelay(0.07);
    stack.bus().WriteByte(0xCC);

    EXPECT_EQ(scripted.ops, QStringList{QStringLiteral("W CC")});
    // Flush is needed before the buffer's contents are read.
    stack.bus().trace()->Flush();
    // A 0.07 s settle delay is logged as "WAIT 0.070" at 0.000, and the write lands at 70.000, the
    // time in milliseconds after the wait.
    EXPECT_EQ(QString::fromUtf8(trace.data()), QStringLiteral("0.000 WAIT 0.070\n70.000 W CC\n"));
}

TEST(BusStack, WithoutAnAdapterTheBusRunsOnTheNullAdapter) {
    VirtualClock clock;
    RecordingMessages messages;
    BusStack stack(clock, messages, std::make_unique<AdapterChoice>(Options{}));
    QString problem;
    EXPECT_FALSE(stack.OpenAdapter(&problem));
    stack.bus().ReadByte();
    EXPECT_EQ(stack.bus().LastByte(), 0xFF);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Sim options with a device count, and with no state file unless one is given.
Options SimOptions(int devices = 1, const QString& state = {}) {
    Options options;
    options.adapter = QStringLiteral("sim");
    options.simDevices = devices;
    options.simState = state;
    return options;
}

TEST(AdapterChoice, TheSimulatedBusOpensAndItsDeviceAnswers) {
    VirtualClock clock;
    RecordingMessages messages;
    QBuffer trace;
    trace.open(QIODevice::WriteOnly);
    BusStack stack(clock, messages, std::make_unique<AdapterChoice>(SimOptions()), &trace);
    QString problem;
    ASSERT_TRUE(stack.OpenAdapter(&problem)) << problem.toStdString();
    ASSERT_NE(stack.adapters().simulation(), nullptr);

    // The trace shows a reset, the settle wait, command 33 and eight byte reads. The id lists
    // those bytes in reverse of the order read: 09 56 34 12 EF CD AB DE becomes "DE AB CD EF 12 34
    // 56 09 ".
    const std::optional<QString> id = stack.link().ReadRomId();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, QStringLiteral("DE AB CD EF 12 34 56 09 "));
    const QStringList expected = {QStringLiteral("0.000 RESET"), QStringLiteral("0.000 WAIT 0.070"),
                                  QStringLiteral("70.000 W 33"), QStringLiteral("70.000 R 09"),
                                  QStringLiteral("70.000 R 56"), QStringLiteral("70.000 R 34"),
                                  QStringLiteral("70.000 R 12"), QStringLiteral("70.000 R EF"),
                                  QStringLiteral("70.000 R CD"), QStringLiteral("70.000 R AB"),
                                  QStringLiteral("70.000 R DE")};
    stack.bus().trace()->Flush();
    EXPECT_EQ(QString::fromUtf8(trace.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              expected);
    // A successful sim start posts no message.
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(AdapterChoice, AnUnusableSimulationStateFileIsReportedNotIgnored) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    // Broken JSON, so the simulation cannot load its state.
    ASSERT_TRUE(zv::testing::WriteFile(state, "{ this is not json"));

    AdapterChoice choice{SimOptions(1, state)};
    QString problem;
    EXPECT_FALSE(choice.Open(&problem));
    EXPECT_TRUE(problem.startsWith(QStringLiteral("The simulated bus could not be started")))
        << problem.toStdString();
    // A failed start leaves the null adapter, as with any other adapter.
    EXPECT_EQ(choice.Current().Read(kModeSingleWire, kSubByte), 0xFF);
    // A mistake in what was given: the programs refuse to start on it.
    EXPECT_EQ(choice.OptionsProblem(), problem);
}

// A state file that another run holds is no mistake in the options: as a busy port, it is the
// start-up's message, and the tool runs as with no adapter.
TEST(AdapterChoice, AStateFileInUseIsTheStartUpsMessageNotAnOptionsMistake) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    // The simulation is built when the AdapterChoice is constructed, before Open, and the first
    // choice holds the state file while it lives.
    AdapterChoice first{SimOptions(1, state)};
    ASSERT_NE(first.simulation(), nullptr);
    AdapterChoice second{SimOptions(1, state)};
    EXPECT_EQ(second.simulation(), nullptr);
    EXPECT_TRUE(second.OptionsProblem().isEmpty()) << second.OptionsProblem().toStdString();
    QString problem;
    EXPECT_FALSE(second.Open(&problem));
    EXPECT_TRUE(problem.contains(state) && problem.contains(QStringLiteral("in use")))
        << problem.toStdString();
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(AdapterChoice, TheStateFileBringsBackItsDevicesWhenNoCountIsGiven) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    Options first;
    first.adapter = QStringLiteral("sim");
    first.simDevices = 3;
    first.simState = state;
    {
        AdapterChoice choice{first};
        ASSERT_NE(choice.simulation(), nullptr);
        // Device index 2 is the third of the three devices; its first EEPROM byte is marked so
        // that the reload can be recognised.
        choice.simulation()->device(2).eeprom[0] = 0x5A;
        // Nothing reaches the file without Save; the scope then releases the file for the second
        // choice.
        ASSERT_TRUE(choice.simulation()->Save());
    }
    Options again;
    again.adapter = QStringLiteral("sim");
    again.simState = state;
    // With simDevices unset, the device count comes from the state file.
    AdapterChoice choice{again};
    QString problem;
    ASSERT_TRUE(choice.Open(&problem)) << problem.toStdString();
    ASSERT_EQ(choice.simulation()->deviceCount(), 3);
    EXPECT_EQ(choice.simulation()->device(2).eeprom[0], 0x5A);
}

TEST(AdapterChoice, WithoutAStateFileTheSimulationHasOneDevice) {
    Options options;
    options.adapter = QStringLiteral("sim");
    AdapterChoice choice{options};
    ASSERT_NE(choice.simulation(), nullptr);
    EXPECT_EQ(choice.simulation()->deviceCount(), 1);
}

}  // namespace
}  // namespace zv

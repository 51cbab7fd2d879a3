/*
 * Tests the ROM command page: its layout, the switch between single- and multiple-device
 * addressing, and the Select Device, Read ID and Search ID actions. The fixture wires a bus stack
 * to a virtual clock, a message recorder and a scripted adapter, so each click can be checked
 * through the recorded bus ops, clock waits and messages. UseSimulation points the bus at a
 * simulated bus with several devices, optionally behind a fault adapter, for the search tests.
 * Tests that need a refusal click inside session.Run, which keeps the session busy. IDs are shown
 * on screen in the reverse of their bus byte order.
 */
#include "pages/RomCmdPage.h"

#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/Crc8.h"
#include "link/RomCommands.h"
#include "pages/CommandReport.h"
#include "pages/PageContext.h"
#include "sim/Simulation.h"
#include "stack/BusStack.h"
#include "testing/FindChild.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/ScriptedAdapter.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

namespace zv {
namespace {

using testing::RecordingMessages;
using testing::ScriptedAdapter;

class RomCmdPageTest : public ::testing::Test {
protected:
    // Opening the scripted adapter must succeed before any click reaches the bus.
    // SelectSingleDevice sets the starting single-device layout that
    // ModeChangeEnablesTheMatchOrTheReadControls checks first.
    RomCmdPageTest() {
        QString problem;
        EXPECT_TRUE(stack.OpenAdapter(&problem)) << problem.toStdString();
        page.SelectSingleDevice();
    }

    template <typename T>
    T* Control(const char* name) {
        // Controls are found by their object names, which keep the page's widget names such as
        // "Option1(0)" or "Text6".
        return testing::FindChild<T>(page, QString::fromLatin1(name));
    }
    QPushButton* Button(const char* name) { return Control<QPushButton>(name); }
    // Text5 is the box where a search writes its list of devices or "No device found.".
    QString Text5() { return Control<QPlainTextEdit>("Text5")->toPlainText(); }

    // Puts the page on a simulated bus with the given devices.
    void UseSimulation(int devices, const sim::FaultOptions* faults = nullptr) {
        sim::SimOptions options;
        options.devices = devices;
        QString error;
        simulation = sim::Simulation::Create(options, &error);
        ASSERT_NE(simulation, nullptr) << error.toStdString();
        // The simulation's adapter must have a device opened before the bus can use it.
        ASSERT_TRUE(OpenFirstFreeDevice(simulation->adapter()));
        Adapter* adapter = &simulation->adapter();
        // With faults, the bus talks to a wrapper around the simulation's adapter. faulty owns
        // that wrapper so it stays alive while the page uses it.
        if (faults != nullptr) {
            faulty = sim::MakeFaultAdapter(simulation->adapter(), *faults);
            adapter = faulty.get();
        }
        bus.SetAdapter(*adapter);
    }

    // Members are built in declaration order. The stack needs the clock, recorder and scripted
    // adapter above it, the references and the context need the stack, and the page needs the
    // context, so moving a member above what it uses would read an unbuilt object.
    VirtualClock clock;
    RecordingMessages messages;
    ScriptedAdapter scripted;
    BusStack stack{clock, messages, scripted};
    Bus& bus = stack.bus();
    Link& link = stack.link();
    BusSession& session = stack.session();
    CommandReport report;
    PageContext context = PageContextOf(stack, report);
    RomCmdPage page{context};
    // Both stay empty unless UseSimulation runs, and the bus then keeps the scripted adapter.
    std::unique_ptr<sim::Simulation> simulation;
    std::unique_ptr<Adapter> faulty;
};

TEST_F(RomCmdPageTest, HasTheFourFramesAndTheirControls) {
    EXPECT_EQ(page.objectName(), QStringLiteral("picRomCommand"));
    EXPECT_EQ(Control<QGroupBox>("fraSearchRom")->title(), QStringLiteral("Search Rom"));
    EXPECT_EQ(Control<QGroupBox>("fraMatchRom")->title(), QStringLiteral("Match Rom"));
    EXPECT_EQ(Control<QGroupBox>("fraReadRom")->title(), QStringLiteral("Read Rom"));
    EXPECT_EQ(Control<QGroupBox>("fraApplication")->title(), QStringLiteral("Application"));
    EXPECT_EQ(Button("cmdSearchIdRom")->text(), QStringLiteral("Search ID"));
    EXPECT_EQ(Button("Command10")->text(), QStringLiteral("Select Device"));
    EXPECT_EQ(Button("Command11")->text(), QStringLiteral("Read ID"));
    EXPECT_EQ(Control<QLabel>("Label7")->text(), QStringLiteral("Enter desired device's ID Rom:"));
    EXPECT_EQ(Control<QRadioButton>("Option1(0)")->text(),
              QStringLiteral("Single Device (Skip Rom is used)"));
    EXPECT_EQ(Control<QRadioButton>("Option1(1)")->text(),
              QStringLiteral("Multiple Devices (Match ID Rom is used)"));
    // The result box wraps at the widget width and can scroll vertically, so long device lists
    // stay readable.
    auto* text5 = Control<QPlainTextEdit>("Text5");
    EXPECT_EQ(text5->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_NE(text5->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // For these controls the accessible description holds the object name, and the accessible name
    // must carry readable text.
    for (const char* name : {"Text5", "Text6", "lblRomId", "Command10", "Option1(1)"}) {
        QWidget* w = Control<QWidget>(name);
        EXPECT_EQ(w->accessibleDescription(), QString::fromLatin1(name));
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    }
}

TEST_F(RomCmdPageTest, ModeChangeEnablesTheMatchOrTheReadControls) {
    const char* matchControls[] = {"fraMatchRom", "Label7", "Text6", "Command10"};
    const char* readControls[] = {"fraReadRom", "lblRomId", "Command11"};
    // In multiple mode only the Match Rom controls are enabled; in single mode only the Read Rom
    // controls are. The link's addressing mode must follow the radio buttons.
    auto expectMode = [&](bool multiple) {
        for (const char* name : matchControls) {
            EXPECT_EQ(Control<QWidget>(name)->isEnabled(), multiple) << name;
        }
        for (const char* name : readControls) {
            EXPECT_EQ(Control<QWidget>(name)->isEnabled(), !multiple) << name;
        }
        EXPECT_EQ(link.mode(),
                  multiple ? AddressingMode::MultipleDevices : AddressingMode::SingleDevice);
    };
    expectMode(false);
    EXPECT_TRUE(Control<QRadioButton>("Option1(0)")->isChecked());

    // The label is filled first to show that switching to multiple mode clears it.
    Control<QLabel>("lblRomId")->setText(QStringLiteral("DE AB CD EF 12 34 56 09 "));
    Control<QRadioButton>("Option1(1)")->click();
    expectMode(true);
    EXPECT_TRUE(Control<QLabel>("lblRomId")->text().isEmpty());

    // The selected ID is set directly on the link, so no bus traffic is needed to check that it
    // survives the mode change.
    link.SetSelectedRomId({1, 2, 3, 4, 5, 6, 7, 8});
    Control<QRadioButton>("Option1(0)")->click();
    expectMode(false);
    // Going back to single-device mode keeps the selected ID.
    EXPECT_EQ(link.SelectedRomId(), (RomId{1, 2, 3, 4, 5, 6, 7, 8}));

    // Start-up selection lays the page out again even when the option is already selected.
    Control<QRadioButton>("Option1(1)")->click();
    page.SelectSingleDevice();
    expectMode(false);
}

struct SelectCase {
    const char* typed;
    const char* compacted;
    QStringList ops;
    RomId selected;
};

// gtest prints each parameter by its typed text, which names the failing row.
void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.typed;
}

class SelectDeviceTest : public RomCmdPageTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectDeviceTest, CompactsTheIdAndSendsMatchRom) {
    const SelectCase& c = GetParam();
    Control<QRadioButton>("Option1(1)")->click();
    Control<QLineEdit>("Text6")->setText(QString::fromLatin1(c.typed));
    Button("Command10")->click();

    EXPECT_EQ(Control<QLineEdit>("Text6")->text(), QString::fromLatin1(c.compacted));
    // After the reset comes Match ROM (55), then the eight ID bytes in bus order, which is the
    // reverse of screen order. For example, "de ab cd ef 12 34 56 09" sends 09 first and DE last.
    EXPECT_EQ(scripted.ops, QStringList{QStringLiteral("RESET")} + c.ops);
    EXPECT_EQ(clock.waits(), (std::vector<double>{0.07, 0.07}));
    EXPECT_EQ(link.SelectedRomId(), c.selected);
    EXPECT_TRUE(messages.texts().isEmpty());
}

// The first row shows that spaces are dropped and the case is kept. In the second row only five
// bytes are typed, so the last three screen bytes are zero. Being last on screen, they are the
// first sent on the bus as 00 00 00.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectDeviceTest,
    ::testing::Values(
        SelectCase{"de ab cd ef 12 34 56 09",
                   "deabcdef12345609",
                   {"W 55", "W 09", "W 56", "W 34", "W 12", "W EF", "W CD", "W AB", "W DE"},
                   {0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x09}},
        SelectCase{"DEABCDEF12",
                   "DEABCDEF12",
                   {"W 55", "W 00", "W 00", "W 00", "W 12", "W EF", "W CD", "W AB", "W DE"},
                   {0xDE, 0xAB, 0xCD, 0xEF, 0x12, 0, 0, 0}}));

TEST_F(RomCmdPageTest, ACommandWhileAnotherRunsIsRefusedAndChangesNothing) {
    Control<QRadioButton>("Option1(1)")->click();
    Control<QLineEdit>("Text6")->setText(QStringLiteral("de ab cd ef 12 34 56 09"));
    // The click runs while the session is busy. It is refused with one beep before the entry is
    // compacted or the link is touched.
    session.Run([&] { Button("Command10")->click(); });
    EXPECT_EQ(messages.beeps, 1);
    EXPECT_TRUE(scripted.ops.isEmpty());
    EXPECT_EQ(Control<QLineEdit>("Text6")->text(), QStringLiteral("de ab cd ef 12 34 56 09"));
    EXPECT_EQ(link.SelectedRomId(), RomId{});
}

// A running command addresses the device again at later steps; the mode must not change under
// it.
TEST_F(RomCmdPageTest, AModeClickWhileACommandRunsIsRefusedAndChangesNothing) {
    // The page starts in single mode. The first pass refuses the switch to multiple and then lets
    // it through; the second pass does the same for single, so the page ends in single mode.
    for (const char* option : {"Option1(1)", "Option1(0)"}) {
        SCOPED_TRACE(option);
        const AddressingMode before = link.mode();
        // A radio button that is clicked checks itself. The refused click must put both check
        // states back as they were.
        const bool singleChecked = Control<QRadioButton>("Option1(0)")->isChecked();
        const int beeps = messages.beeps;
        session.Run([&] { Control<QRadioButton>(option)->click(); });
        EXPECT_EQ(messages.beeps, beeps + 1);
        EXPECT_EQ(link.mode(), before);
        EXPECT_EQ(Control<QRadioButton>("Option1(0)")->isChecked(), singleChecked);
        EXPECT_EQ(Control<QRadioButton>("Option1(1)")->isChecked(), !singleChecked);
        // Command10 is enabled only in multiple mode, so it must follow the unchanged mode.
        EXPECT_EQ(Button("Command10")->isEnabled(), before == AddressingMode::MultipleDevices);
        // Once the command has ended the click works.
        Control<QRadioButton>(option)->click();
    }
    EXPECT_EQ(link.mode(), AddressingMode::SingleDevice);
}

TEST_F(RomCmdPageTest, ReadIdShowsTheIdInScreenOrder) {
    // The reads come in bus order, so family code 09 is first and the check byte DE is last. The
    // page shows them reversed, each byte followed by a space.
    scripted.reads = {0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDE};
    Button("Command11")->click();
    EXPECT_EQ(Control<QLabel>("lblRomId")->text(), QStringLiteral("DE AB CD EF 12 34 56 09 "));
    EXPECT_EQ(scripted.ops.mid(0, 2),
              (QStringList{QStringLiteral("RESET"), QStringLiteral("W 33")}));
    // The ten ops are the reset, Read ROM (33) and eight reads.
    EXPECT_EQ(scripted.ops.size(), 10);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(RomCmdPageTest, ReadIdWithABadCrcKeepsTheShownIdAndSaysSo) {
    Control<QLabel>("lblRomId")->setText(QStringLiteral("previous"));
    // Only the last byte changes, from DE to DF, which makes the CRC check fail.
    scripted.reads = {0x09, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xDF};
    Button("Command11")->click();
    EXPECT_EQ(Control<QLabel>("lblRomId")->text(), QStringLiteral("previous"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("CRC did not match for ROM ID.")});
}

TEST_F(RomCmdPageTest, ReadIdOnABusWithoutDeviceFailsItsCrc) {
    // All ones: the CRC of FF x7 is not FF.
    Button("Command11")->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("CRC did not match for ROM ID.")});
    EXPECT_TRUE(Control<QLabel>("lblRomId")->text().isEmpty());
}

TEST_F(RomCmdPageTest, SearchOnASilentBusSaysNoDeviceFoundAndReenablesTheButton) {
    // Old entries are there to show that a search replaces the whole box.
    Control<QPlainTextEdit>("Text5")->setPlainText(QStringLiteral("old entries"));
    Button("cmdSearchIdRom")->click();
    EXPECT_EQ(Text5(), QStringLiteral("No device found."));
    EXPECT_TRUE(Button("cmdSearchIdRom")->isEnabled());
}

TEST_F(RomCmdPageTest, SearchFindsTheOneSimulatedDevice) {
    UseSimulation(1);
    Button("cmdSearchIdRom")->click();
    // The entry is the index, a separator and the screen-order ID with a trailing space.
    EXPECT_EQ(Text5(), QStringLiteral("Device (0) =    DE AB CD EF 12 34 56 09 "));
    EXPECT_TRUE(Button("cmdSearchIdRom")->isEnabled());
    EXPECT_TRUE(messages.texts().isEmpty());
}

// The order in which the search walks the devices: at every bit (bus order, least significant
// bit of the family code first) the zero branch before the one branch.
QString SearchOrderKey(const std::array<std::uint8_t, 8>& busBytes) {
    QString key;
    // Each bit adds one character, least significant bit of each byte first. For example, a byte 0
    // of 0x09 starts the key with "10010000". A string comparison then puts '0' before '1' at the
    // first bit where two IDs differ, which is zero-branch-first order.
    for (int n = 0; n < 64; ++n) {
        key +=
            QLatin1Char(((busBytes[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1) ? '1' : '0');
    }
    return key;
}

TEST_F(RomCmdPageTest, SearchListsSeveralDevicesOnceEachInZeroFirstOrder) {
    UseSimulation(12);
    // The expected text is built without the page: take each device's bus-order ID, sort the IDs
    // by search order, reverse each one to screen order and format it with SearchEntry.
    std::vector<std::array<std::uint8_t, 8>> ids;
    for (int i = 0; i < simulation->deviceCount(); ++i) {
        ids.push_back(simulation->device(i).romId);
    }
    std::sort(ids.begin(), ids.end(),
              [](const auto& a, const auto& b) { return SearchOrderKey(a) < SearchOrderKey(b); });
    QStringList entries;
    for (std::size_t n = 0; n < ids.size(); ++n) {
        RomId screen{};
        for (std::size_t i = 0; i < 8; ++i) {
            screen[i] = ids[n][7 - i];
        }
        entries << SearchEntry(static_cast<int>(n), screen);
    }

    Button("cmdSearchIdRom")->click();
    EXPECT_EQ(Text5(), entries.join(QLatin1Char(' ')));
    // Device 10 and up use the narrower separator.
    EXPECT_TRUE(Text5().contains(QStringLiteral("Device (9) =    ")));
    EXPECT_TRUE(Text5().contains(QStringLiteral("Device (10) =  ")));
    EXPECT_TRUE(Text5().endsWith(QLatin1Char(' ')));
}

TEST_F(RomCmdPageTest, SearchOnASilentSimulatedBusEnds) {
    sim::FaultOptions faults;
    // The devices exist, but the fault adapter keeps the bus silent, so the search must still end.
    faults.silentBus = true;
    UseSimulation(3, &faults);
    Button("cmdSearchIdRom")->click();
    EXPECT_EQ(Text5(), QStringLiteral("No device found."));
}

TEST_F(RomCmdPageTest, SearchListsNoEntryBeyondDevice999) {
    // With 1001 devices the list stops at index 999: exactly 1000 entries, and the button is
    // enabled again.
    UseSimulation(1001);
    Button("cmdSearchIdRom")->click();
    const QString text = Text5();
    EXPECT_TRUE(text.contains(QStringLiteral("Device (999) = ")));
    EXPECT_FALSE(text.contains(QStringLiteral("Device (1000)")));
    EXPECT_EQ(text.count(QStringLiteral("Device (")), 1000);
    EXPECT_TRUE(Button("cmdSearchIdRom")->isEnabled());
}

}  // namespace
}  // namespace zv

// Every route reaches the same handler, values are readable and the tables work from the
// keyboard: checked on the device and the bus, not only on the widgets.

#include "hex/Hex.h"
#include "pages/AuthPage.h"
#include "pages/Contrast.h"
#include "pages/DataPage.h"
#include "pages/KeyPgmPage.h"
#include "pages/RomCmdPage.h"
#include "pages/StatusPage.h"
#include "pages/Widgets.h"
#include "pages/tests/AuthTestBench.h"
#include "testing/Palettes.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableCellInterface>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zv {
namespace {

using ::testing::ElementsAre;
using testing::HasFrame;
using testing::PageBench;

// Checks that the device pages respond the same however a control is worked, and that they give
// readable values to assistive tools. Each test builds a PageBench and hands its context to the
// page under test. It then drives widgets by mouse, keyboard or the accessibility interfaces. The
// outcome is read from the bench: the chip's bytes, the bytes the tap recorded, the last report
// line and the message boxes. Accessible, Use and kRoutes let one test body repeat over four input
// routes. Accessible actions queue their work, so a check that follows one pumps the event loop
// first.
QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// There is no null check on the interface, so the object must have one; each caller here passes a
// widget found on a page.
QString AccessibleName(QObject* object) {
    return Accessible(object)->text(QAccessible::Name);
}

// The ways a person works a button: the mouse, the keyboard, and the two actions the
// accessibility bus offers.
enum class Route { Mouse, SpaceKey, AccessibleToggle, AccessiblePress };
// The route tests loop over this list and build a new PageBench and page inside each pass. State
// one route leaves behind, such as a programmed bit, does not reach the next route.
const std::vector<Route> kRoutes = {Route::Mouse, Route::SpaceKey, Route::AccessibleToggle,
                                    Route::AccessiblePress};

// Tab and Shift+Tab from a table each move the focus out of it.
void ExpectTabKeysLeave(QWidget* table) {
    // The focus is put back on the table before each key, so Shift+Tab starts from the table and
    // not from wherever Tab left it. Backtab is sent with Shift held, as a keyboard produces it.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        table->setFocus(Qt::TabFocusReason);
        QTest::keyClick(table, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_NE(QApplication::focusWidget(), table) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
    }
}

// Gives SCOPED_TRACE a label, so a failure names the route that caused it. The final empty string
// is reached only by a value outside the four enumerators.
const char* RouteName(Route route) {
    switch (route) {
        case Route::Mouse:
            return "mouse";
        case Route::SpaceKey:
            return "Space";
        case Route::AccessibleToggle:
            return "accessible Toggle";
        case Route::AccessiblePress:
            return "accessible Press";
    }
    return "";
}

// Works a button by one route and returns once its effect should be visible, so callers can check
// state straight after. Mouse and Space act at once through QTest; the two bus routes need the
// waiting below.
void Use(QAbstractButton* button, Route route) {
    switch (route) {
        // The click lands at min(10, half the width) across and half the height down. A
        // 14-pixel-wide check box is clicked at x 7 and an 80-pixel button at x 10.
        case Route::Mouse:
            // Near the left edge: a radio button or check box takes clicks on its mark and text.
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                              QPoint(std::min(10, button->width() / 2), button->height() / 2));
            return;
        case Route::SpaceKey:
            // Space works only the focused button, so the focus is set first.
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
            return;
        case Route::AccessibleToggle:
        case Route::AccessiblePress: {
            // Both bus routes use the same action interface and differ only in the standard Qt
            // action name they request.
            QAccessibleActionInterface* actions = Accessible(button)->actionInterface();
            ASSERT_NE(actions, nullptr);
            const QString action = route == Route::AccessibleToggle
                                       ? QAccessibleActionInterface::toggleAction()
                                       : QAccessibleActionInterface::pressAction();
            actions->doAction(action);
            // Press animates the click: it lands when the button comes up again.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isDown(); }));
            // The action's work is queued for the next turn of the event loop (the QueuedActions
            // tests show doAction returning first). Pending events are delivered here, before the
            // caller inspects the chip or the tap.
            QApplication::processEvents();
            return;
        }
    }
}

// Write-protection bit 6 (LOCKK0) is index 5, programmed by 0xBF.
TEST(AccessibleRoutes, EveryRouteProgramsAProtectionBitAndRefusesToClearItLikeAClick) {
    // Each pass uses the same button twice: the first use must program the bit and the second must
    // be refused.
    for (const Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        PageBench bench;
        StatusPage page(bench.context);
        testing::ShowActive(&page);
        auto* button = page.findChild<QPushButton*>(QStringLiteral("chkWriteProtectionBits(5)"));

        Use(button, route);
        EXPECT_TRUE(button->isChecked());
        // The expected frame ends with BF, the value status byte 0 then reads. On failure the
        // whole write stream is printed for comparison.
        EXPECT_EQ(bench.chip().status[0], 0xBF);
        EXPECT_TRUE(HasFrame(bench.tap.Writes(), {"W 55", "W 00", "W 00", "W BF"}))
            << bench.tap.Writes().join(' ').toStdString();
        EXPECT_EQ(bench.report.last(),
                  "LOCKK0 write protection: programmed; status byte 00 "
                  "reads BF");

        // Releasing it is refused with the message and the pressed look comes back; no bus.
        bench.tap.ops.clear();
        // Because ops was cleared just before, the empty check below sees only what this refused
        // release did. The button must stay checked and exactly one message must appear.
        Use(button, route);
        EXPECT_TRUE(button->isChecked());
        EXPECT_THAT(bench.messages.texts(),
                    ElementsAre("This bit cannot be cleared once programmed."));
        EXPECT_TRUE(bench.tap.ops.isEmpty()) << bench.tap.ops.join(' ').toStdString();
    }
}

TEST(AccessibleRoutes, ReadStatusSetsTheButtonsWithoutProgrammingAnything) {
    PageBench bench;
    StatusPage page(bench.context);
    testing::ShowActive(&page);
    // The byte is set directly on the chip, then read through the button. Button 0 must come out
    // pressed, no W 55 is written and the byte stays 0xBE, so reading only reflects the chip.
    bench.chip().status[0] = 0xBE;
    page.findChild<QPushButton*>(QStringLiteral("cmdReadStatus"))->click();
    EXPECT_TRUE(
        page.findChild<QPushButton*>(QStringLiteral("chkWriteProtectionBits(0)"))->isChecked());
    EXPECT_FALSE(bench.tap.Writes().contains("W 55"));
    EXPECT_EQ(bench.chip().status[0], 0xBE);
    EXPECT_EQ(bench.report.last(), "Read Status: 8 status bytes read");
}

TEST(AccessibleRoutes, EveryRouteOnPorAndDoneWritesControl) {
    // Two toggles times four routes make 8 passes, each with its own bench and page.
    for (const char* name : {"chkPor", "chkDone"}) {
        for (const Route route : kRoutes) {
            SCOPED_TRACE(std::string(name) + " by " + RouteName(route));
            PageBench bench;
            AuthPage page(bench.context);
            testing::ShowActive(&page);
            bench.chip().control = 0x06;  // POR and DONE set
            auto* toggle = page.findChild<QPushButton*>(QString::fromLatin1(name));

            Use(toggle, route);
            // The same frame, ending in 00, is expected whichever toggle is used. Afterwards both
            // control bits read clear, while the used toggle shows pressed and no message appears.
            EXPECT_TRUE(HasFrame(bench.tap.Writes(), {"W 77", "W 00", "W 00", "W 00"}))
                << bench.tap.Writes().join(' ').toStdString();
            EXPECT_EQ(bench.chip().control & 0x06, 0);
            EXPECT_TRUE(toggle->isChecked());
            EXPECT_TRUE(bench.messages.texts().isEmpty());
        }
    }
}

// The key box starts checked. One use unchecks it, disabling Transfer Key and the typed boxes; a
// second use brings both back. The bus is never touched.
TEST(AccessibleRoutes, EveryRouteOnAKeyBoxSetsTransferKeyAndTheMessageBoxes) {
    for (const Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        PageBench bench;
        AuthPage auth(bench.context);
        KeyPgmPage page(bench.context, auth);
        testing::ShowActive(&page);
        auto* box = page.findChild<QCheckBox*>(QStringLiteral("chkKey(1)"));
        auto* transfer = page.findChild<QPushButton*>(QStringLiteral("cmdTransferKey"));
        auto* typed = page.findChild<QLineEdit*>(QStringLiteral("txtRandomMsg2(0)"));

        Use(box, route);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(transfer->isEnabled());
        // (Its frame is off while "Random" is selected.)
        EXPECT_FALSE(typed->isEnabledTo(typed->parentWidget()));
        Use(box, route);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(transfer->isEnabled());
        EXPECT_TRUE(typed->isEnabledTo(typed->parentWidget()));
        EXPECT_TRUE(bench.tap.ops.isEmpty());
    }
}

// The page starts in single-device addressing, so the use is a real change. Afterwards the Match
// ROM frame and Command10 are enabled and Command11 is disabled.
TEST(AccessibleRoutes, EveryRouteOnMultipleDevicesSwitchesTheAddressing) {
    for (const Route route : kRoutes) {
        SCOPED_TRACE(RouteName(route));
        PageBench bench;
        RomCmdPage page(bench.context);
        // Selected before showing, so the page opens in single-device mode.
        page.SelectSingleDevice();
        testing::ShowActive(&page);
        auto* multiple = page.findChild<QRadioButton*>(QStringLiteral("Option1(1)"));

        Use(multiple, route);
        EXPECT_TRUE(multiple->isChecked());
        EXPECT_EQ(bench.link.mode(), AddressingMode::MultipleDevices);
        EXPECT_TRUE(page.findChild<QGroupBox*>(QStringLiteral("fraMatchRom"))->isEnabled());
        EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("Command10"))->isEnabled());
        EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("Command11"))->isEnabled());

        // The next command addresses the device with match ROM, as after a click.
        bench.tap.ops.clear();
        // A separate StatusPage on the same context picks up the mode the radio button set. Its
        // read writes W 55 and never W CC.
        StatusPage status(bench.context);
        status.ReadStatus();
        EXPECT_TRUE(bench.tap.Writes().contains("W 55"))
            << bench.tap.Writes().join(' ').toStdString();
        EXPECT_FALSE(bench.tap.Writes().contains("W CC"));
    }
}

// Names are built as caption, colon, shown text, so a reader hears both. Before any read, the ROM
// ID name is the caption alone.
TEST(ReadableValues, RomIdKeyResultsAndVerdictGiveTheirValueWithTheCaption) {
    PageBench bench;

    RomCmdPage romCmd(bench.context);
    romCmd.SelectSingleDevice();
    auto* romId = romCmd.findChild<QLabel*>(QStringLiteral("lblRomId"));
    EXPECT_EQ(AccessibleName(romId), "ROM ID");
    romCmd.findChild<QPushButton*>(QStringLiteral("Command11"))->click();
    // Command11 reads the single device's ID. The label text is trimmed before it is compared with
    // the name.
    EXPECT_EQ(AccessibleName(romId), "ROM ID: " + romId->text().trimmed());
    EXPECT_THAT(AccessibleName(romId).toStdString(), ::testing::HasSubstr("09"));
    // The description carries the object name.
    EXPECT_EQ(Accessible(romId)->text(QAccessible::Description), "lblRomId");

    AuthPage auth(bench.context);
    KeyPgmPage keyPgm(bench.context, auth);
    // Generate Key fills the label with 32 characters; the length is checked before the name that
    // embeds them.
    keyPgm.findChild<QPushButton*>(QStringLiteral("cmdGenerateKey"))->click();
    auto* key = keyPgm.findChild<QLabel*>(QStringLiteral("lblKey"));
    ASSERT_EQ(key->text().size(), 32);
    EXPECT_EQ(AccessibleName(key), "Generated Key: " + key->text());
    EXPECT_EQ(AccessibleName(keyPgm.findChild<QLabel*>(QStringLiteral("lblKeyStatus(0)"))),
              "K0 programming result: Lower 64 bits of key programmed.");
    // The secret stays on its page, out of the status bar that every page shows and readers speak.
    EXPECT_EQ(bench.report.last(), "Generate Key: key programmed and verified");

    // Transfer Key, Send and AUTH against the key just programmed.
    keyPgm.findChild<QPushButton*>(QStringLiteral("cmdTransferKey"))->click();
    // After Transfer Key, a random message is generated and written, then AUTH runs. The verdict
    // therefore depends on the key programmed above.
    auth.findChild<QPushButton*>(QStringLiteral("cmdGenerateRandom"))->click();
    auth.findChild<QPushButton*>(QStringLiteral("cmdWriteMessage"))->click();
    EXPECT_EQ(bench.report.last(), "Send: message written");
    auth.findChild<QPushButton*>(QStringLiteral("cmdAuth"))->click();
    auto* verdict = auth.findChild<QLabel*>(QStringLiteral("lblAuthStatus"));
    EXPECT_EQ(AccessibleName(verdict), "Authentication verdict: Authentication Successful");
    EXPECT_EQ(bench.report.last(), "AUTH: Authentication Successful");
    // Host digest byte 0 must equal the chip's digest byte 0 as HexByte formats it. Its name puts
    // that same text after the address.
    auto* host0 = auth.findChild<QLabel*>(QStringLiteral("lblHostResult(0)"));
    EXPECT_EQ(AccessibleName(host0), "Host digest byte 0x00: " + host0->text());
    EXPECT_EQ(host0->text(), HexByte(bench.chip().digest[0]));
}

// OTP address 0x2F lies in row 3, column 17: its headers are the nibbles the table shows.
TEST(ReadableValues, TableCellsGiveTheirTextAndTheAddressesAsHeaders) {
    PageBench bench;
    DataPage page(bench.context);
    testing::ShowActive(&page);
    // Row 1 holds 0x00 to 0x0F and column 2 holds low nibble 0, which is how 0x2F lands in row 3,
    // column 17. Page 4's 0x1F lands in row 2, column 17 the same way.
    bench.chip().otp[0x2F] = 0xA5;
    bench.chip().page4[0x1F] = 0x3C;
    page.findChild<QPushButton*>(QStringLiteral("cmdReadMemory"))->click();
    // One Read Memory click fills both OTP tables, 160 bytes.
    EXPECT_EQ(bench.report.last(), "Read OTP: 160 bytes read");

    struct Case {
        const char* table;
        int row;
        int column;
        const char* text;
        const char* rowHeader;
        const char* columnHeader;
    };
    // gEeprom's bytes begin at column 1, not 2, so row 1, column 1 is byte 0x00 with headers 0 and
    // 0. Its text is empty because no EEPROM read has run.
    const Case cases[] = {{"gEprom", 3, 17, "A5", "2", "F"},
                          {"gEprom2", 2, 17, "3C", "1", "F"},
                          {"gEeprom", 1, 1, "", "0", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        auto* table = page.findChild<QTableWidget*>(QString::fromLatin1(c.table));
        QAccessibleTableInterface* cells = Accessible(table)->tableInterface();
        ASSERT_NE(cells, nullptr);
        QAccessibleInterface* cell = cells->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), c.text);
        QAccessibleTableCellInterface* at = cell->tableCellInterface();
        // Each cell must report exactly one row header and one column header, each named by a
        // single address nibble.
        ASSERT_EQ(at->rowHeaderCells().size(), 1);
        ASSERT_EQ(at->columnHeaderCells().size(), 1);
        EXPECT_EQ(at->rowHeaderCells()[0]->text(QAccessible::Name), c.rowHeader);
        EXPECT_EQ(at->columnHeaderCells()[0]->text(QAccessible::Name), c.columnHeader);
    }

    // gStatus has one row per address and a Data column. Row 2, column 1 is address 01, so row 1
    // is address 00.
    StatusPage status(bench.context);
    auto* gStatus = status.findChild<QTableWidget*>(QStringLiteral("gStatus"));
    QAccessibleInterface* data01 = Accessible(gStatus)->tableInterface()->cellAt(2, 1);
    EXPECT_EQ(data01->tableCellInterface()->rowHeaderCells()[0]->text(QAccessible::Name),
              "Address 01");
    EXPECT_EQ(data01->tableCellInterface()->columnHeaderCells()[0]->text(QAccessible::Name),
              "Data");
}

// The page is shown in the constructor, so each TEST_F starts with a visible, active DataPage.
class DataKeyboard : public ::testing::Test {
protected:
    DataKeyboard() { testing::ShowActive(&page); }

    QTableWidget* table(const char* name) {
        return page.findChild<QTableWidget*>(QString::fromLatin1(name));
    }
    QLineEdit* editor(const char* name) {
        return page.findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    // Declared before page, so bench.context exists when page is built from it. Members are
    // destroyed in reverse order, so the page goes before the bench.
    PageBench bench;
    DataPage page{bench.context};
};

// OTP address 0x11 is row 2, column 3: one step right and one down from the first byte.
TEST_F(DataKeyboard, ArrowsThenAHexDigitOpenTheEditorThereAndEnterProgramsTheByte) {
    // Focusing the table lands on row 1, column 2, the first byte, not on a heading cell.
    QTableWidget* otp = table("gEprom");
    otp->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(otp->currentRow(), 1);
    EXPECT_EQ(otp->currentColumn(), 2);
    QTest::keyClick(otp, Qt::Key_Right);
    QTest::keyClick(otp, Qt::Key_Down);
    ASSERT_EQ(otp->currentRow(), 2);
    ASSERT_EQ(otp->currentColumn(), 3);

    // Cleared so that only the keystroke's own waits are listed.
    bench.clock.ClearWaits();
    // A hex digit opens the editor already holding it, in lower case as typed. Enter later writes
    // it as 0x0A.
    QTest::keyClick(otp, Qt::Key_A, Qt::NoModifier);
    QLineEdit* box = editor("txtEpromWrite");
    ASSERT_TRUE(box->isVisible());
    EXPECT_THAT(bench.clock.waits(), ElementsAre(0.07));  // the click's wait
    EXPECT_EQ(box->text(), "a");
    EXPECT_TRUE(box->hasFocus());
    // Over the cell, and a child of the page in the accessibility tree, with its name.
    const QRect cell = otp->visualRect(otp->model()->index(2, 3));
    // visualRect is in viewport coordinates, so the editor's corner is mapped from the page into
    // the viewport before it is tested against the cell.
    EXPECT_TRUE(cell.contains(otp->viewport()->mapFrom(&page, box->geometry().topLeft())));
    QAccessibleInterface* pageInterface = Accessible(&page);
    EXPECT_GE(pageInterface->indexOfChild(Accessible(box)), 0);
    EXPECT_EQ(AccessibleName(box), "OTP pages 0 to 3, new byte value");

    // Enter programs 0x11 with 0x0A. The cell then shows 0A in upper case and the editor hides.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(bench.chip().otp[0x11], 0x0A);
    EXPECT_TRUE(bench.tap.Writes().contains("W 0F"));
    EXPECT_EQ(otp->item(2, 3)->text(), "0A");
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(bench.report.last(), "OTP pages 0 to 3 byte 11: 0A programmed and verified");
}

// Enter and F2 each open the editor empty. Typing a digit then Escape discards it, so neither pass
// reaches the bus.
TEST_F(DataKeyboard, EnterAndF2OpenAnEmptyEditorEscapeClosesItAndHeadingsOpenNothing) {
    QTableWidget* eeprom = table("gEeprom");
    QLineEdit* box = editor("txtEepromWrite");
    eeprom->setFocus(Qt::TabFocusReason);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_F2}) {
        eeprom->setFocus(Qt::TabFocusReason);
        QTest::keyClick(eeprom, key);
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), "");
        QTest::keyClicks(box, "5");
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible());
    }
    EXPECT_TRUE(bench.tap.ops.isEmpty());

    eeprom->setFocus(Qt::TabFocusReason);
    eeprom->setCurrentCell(0, 3);  // the heading "2"
    QTest::keyClick(eeprom, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());

    // F2 on the last byte, then ff and Enter: EEPROM 0x0F written with 0x0E.
    eeprom->setCurrentCell(1, 16);
    // Column 1 is low nibble 0, so row 1, column 16 is byte 0x0F. Keypad Enter commits like
    // Return, and ff is stored as 0xFF and shown as FF.
    QTest::keyClick(eeprom, Qt::Key_F2);
    QTest::keyClicks(box, "ff");
    QTest::keyClick(box, Qt::Key_Enter);
    EXPECT_EQ(bench.chip().eeprom[15], 0xFF);
    EXPECT_TRUE(bench.tap.Writes().contains("W 0E"));
    EXPECT_EQ(eeprom->item(1, 16)->text(), "FF");
}

// The four memory buttons are disabled while a read runs, which moves the focus away from the
// one pressed; it comes back, so a second Space reads again instead of opening a dialog.
TEST_F(DataKeyboard, SpaceOnAMemoryButtonLeavesTheFocusOnIt) {
    // Both read buttons are pressed with Space in turn. A rising op count shows the read ran; the
    // focus check shows the focus came back after the buttons were re-enabled.
    for (const char* name : {"cmdReadMemory", "cmdReadEeprom"}) {
        SCOPED_TRACE(name);
        auto* button = page.findChild<QPushButton*>(QString::fromLatin1(name));
        button->setFocus(Qt::TabFocusReason);
        const int before = bench.tap.ops.size();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_GT(bench.tap.ops.size(), before);  // it read
        EXPECT_EQ(QApplication::focusWidget(), button);
    }
    EXPECT_TRUE(bench.messages.texts().isEmpty());
}

TEST_F(DataKeyboard, TabAndShiftTabLeaveATable) {
    ExpectTabKeysLeave(table("gEprom"));
}

// Starting at row 1, column 0, Down then Right reaches row 2, column 1, the data cell of address
// 01.
TEST(StatusKeyboard, TheKeysWorkTheDataColumnAndTabLeavesTheTable) {
    PageBench bench;
    StatusPage page(bench.context);
    testing::ShowActive(&page);
    auto* gStatus = page.findChild<QTableWidget*>(QStringLiteral("gStatus"));
    auto* box = page.findChild<QLineEdit*>(QStringLiteral("txtStatusWrite"));
    gStatus->setFocus(Qt::TabFocusReason);
    gStatus->setCurrentCell(1, 0);
    QTest::keyClick(gStatus, Qt::Key_Down);
    QTest::keyClick(gStatus, Qt::Key_Right);
    ASSERT_EQ(gStatus->currentRow(), 2);
    ASSERT_EQ(gStatus->currentColumn(), 1);

    // F opens the editor holding f. Enter writes 0x0F to status byte 01, and the cell shows 0F.
    QTest::keyClick(gStatus, Qt::Key_F, Qt::NoModifier);
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "f");
    EXPECT_GE(Accessible(&page)->indexOfChild(Accessible(box)), 0);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(bench.chip().status[1], 0x0F);
    EXPECT_EQ(gStatus->item(2, 1)->text(), "0F");
    EXPECT_EQ(bench.report.last(), "Write status byte 01: 0F programmed and verified");

    // Row 8 ("Reserved") opens nothing from the keyboard either.
    gStatus->setFocus(Qt::TabFocusReason);
    gStatus->setCurrentCell(8, 1);
    QTest::keyClick(gStatus, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());

    ExpectTabKeysLeave(gStatus);
}

// The tap is set up before the read so that the data ReadStatus receives fails its CRC check. The
// report must name that ending.
TEST(CommandEndings, ReadStatusWithABadCrcSaysSo) {
    PageBench bench;
    StatusPage page(bench.context);
    bench.tap.CorruptReadAfter({0xAA, 0x00, 0x00}, 0);
    page.ReadStatus();
    EXPECT_EQ(bench.report.last(), "Read Status: CRC did not match");
}

// No cell has been filled yet, so Write OTP must refuse and send nothing.
TEST(CommandEndings, BulkWritesSayHowManyBytesWereVerifiedOrThatNothingWasSent) {
    PageBench bench;
    DataPage page(bench.context);
    auto* otp = page.findChild<QTableWidget*>(QStringLiteral("gEprom"));
    auto* page4 = page.findChild<QTableWidget*>(QStringLiteral("gEprom2"));
    auto* writeOtp = page.findChild<QPushButton*>(QStringLiteral("cmdWriteMemory"));
    writeOtp->click();
    EXPECT_EQ(bench.report.last(), "Write OTP: refused, nothing was sent");
    EXPECT_TRUE(bench.tap.ops.isEmpty());

    // Every byte cell of both OTP tables is filled with 5A: rows from 1, columns 2 to 17. 128 OTP
    // bytes plus 32 of page 4 give the 160 in the report, and page4[31] is the last of them.
    for (QTableWidget* table : {otp, page4}) {
        for (int r = 1; r < table->rowCount(); ++r) {
            for (int c = 2; c < 18; ++c) {
                table->item(r, c)->setText(QStringLiteral("5A"));
            }
        }
    }
    bench.messages.shown.clear();
    writeOtp->click();
    EXPECT_EQ(bench.chip().page4[31], 0x5A);
    EXPECT_EQ(bench.report.last(), "Write OTP: 160 bytes programmed and verified");
}

// Each file dialog answer is queued in fileNames just before the call that asks for it: save,
// open, then compare.
TEST(CommandEndings, FileCommandsAndTheComparisonSayHowTheyEnded) {
    // The directory and the saved file are removed when dir goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.eep"));
    PageBench bench;
    DataPage page(bench.context);
    auto* eeprom = page.findChild<QTableWidget*>(QStringLiteral("gEeprom"));
    // Row 1, columns 1 to 16 (bytes 0x00 to 0x0F) are filled with C3, so there is data to save.
    for (int c = 1; c <= 16; ++c) {
        eeprom->item(1, c)->setText(QStringLiteral("C3"));
    }
    bench.messages.fileNames.push_back(path);
    page.SaveEepromFile();
    EXPECT_EQ(bench.report.last(), "Save EEPROM File: bench.eep saved");
    bench.messages.fileNames.push_back(path);
    page.OpenEepromFile();
    EXPECT_EQ(bench.report.last(), "Open EEPROM File: bench.eep loaded");

    bench.messages.fileNames.push_back(path);
    // Command19 compares the table with the file. The verdict label's text must appear both in its
    // accessible name and in the report.
    page.findChild<QPushButton*>(QStringLiteral("Command19"))->click();
    auto* verdict = page.findChild<QLabel*>(QStringLiteral("lblEepromCompare"));
    EXPECT_EQ(AccessibleName(verdict), "EEPROM comparison result: " + verdict->text());
    EXPECT_EQ(bench.report.last(), "Compare EEPROM with file: " + verdict->text());
}

// The share of pixels close to a colour.
double ShareNear(const QImage& image, const QColor& colour) {
    // A pixel counts as near when its red, green and blue differences add up to under 40. For
    // example, (250, 250, 250) against white gives 15 and counts, while (230, 230, 230) gives 75
    // and does not. The result is a share from 0 to 1.
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                          std::abs(c.blue() - colour.blue());
            near += d < 40 ? 1 : 0;
        }
    }
    return static_cast<double>(near) / (image.width() * image.height());
}

// Per palette, three images are taken: DONE released, DONE pressed, and reserved label 5. Only the
// pressed image may be mostly fill.
TEST(PressedLooks, PressedTogglesAreFilledAndUnlikeReleasedOrReservedInLightAndDarkPalettes) {
    const QPalette dark = testing::DarkPalette();
    for (const bool useDark : {false, true}) {
        SCOPED_TRACE(useDark ? "dark" : "default");
        PageBench bench;
        AuthPage page(bench.context);
        if (useDark) {
            page.setPalette(dark);
        }
        testing::ShowActive(&page);
        auto* done = page.findChild<QPushButton*>(QStringLiteral("chkDone"));
        auto* reserved = page.findChild<QLabel*>(QStringLiteral("lblReserved(5)"));
        const QImage released = done->grab().toImage();
        // Signals are blocked so the toggle changes only its look and sends no command.
        done->blockSignals(true);
        done->setChecked(true);
        done->blockSignals(false);
        const QImage pressed = done->grab().toImage();
        const QImage rsvd = reserved->grab().toImage();

        // Over half of the pressed button must be near the fill; under 5% of the released button
        // and of the reserved label may be.
        EXPECT_GT(ShareNear(pressed, ToggleButton::kPressedFill), 0.5);
        EXPECT_LT(ShareNear(released, ToggleButton::kPressedFill), 0.05);
        EXPECT_LT(ShareNear(rsvd, ToggleButton::kPressedFill), 0.05);
        // The check mark and caption in white on the fill.
        EXPECT_GT(ShareNear(pressed, Qt::white), 0.02);
    }
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Unlike Accessible, this returns null both when there is no interface and when the interface has
// no actions.
QAccessibleActionInterface* Actions(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface != nullptr ? iface->actionInterface() : nullptr;
}

// An accessible action answers at once; its work (the bus command) runs when the event loop next
// turns, so automation never waits on a command or a modal box.
TEST(QueuedActions, ToggleAndPressReturnBeforeTheCommandRuns) {
    PageBench bench;
    StatusPage status(bench.context);
    AuthPage auth(bench.context);
    // Only the status page is shown; chkDone's action runs on the auth page while it is hidden.
    testing::ShowActive(&status);
    struct Case {
        QWidget* page;
        const char* button;
        QString action;
    };
    const Case cases[] = {
        {&status, "chkWriteProtectionBits(2)", QAccessibleActionInterface::toggleAction()},
        {&auth, "chkDone", QAccessibleActionInterface::toggleAction()},
        {&status, "cmdReadStatus", QAccessibleActionInterface::pressAction()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Cleared per case, so the empty check after doAction sees only this case.
        bench.tap.ops.clear();
        auto* button = c.page->findChild<QPushButton*>(QString::fromLatin1(c.button));
        QAccessibleActionInterface* actions = Actions(button);
        ASSERT_NE(actions, nullptr);
        actions->doAction(c.action);
        // Nothing is on the bus when doAction returns; one processEvents later the command has
        // run.
        EXPECT_TRUE(bench.tap.ops.isEmpty());
        QApplication::processEvents();
        EXPECT_FALSE(bench.tap.ops.isEmpty());
    }
    // 0xFB is the value the protection toggle at index 2 is expected to leave in status byte 0.
    EXPECT_EQ(bench.chip().status[0], 0xFB);
}

// Toggle buttons carry their on/off state as check boxes do; command buttons are buttons.
TEST(QueuedActions, TogglesAreOnOffControlsWithTheirStateAndCommandsAreButtons) {
    // Each toggle must report the CheckBox role, be checkable, start unchecked and offer the
    // toggle action. After a silent setChecked, the interface must report checked at once.
    PageBench bench;
    StatusPage status(bench.context);
    AuthPage auth(bench.context);
    for (QPushButton* toggle :
         {status.findChild<QPushButton*>(QStringLiteral("chkWriteProtectionBits(6)")),
          auth.findChild<QPushButton*>(QStringLiteral("chkPor")),
          auth.findChild<QPushButton*>(QStringLiteral("chkDone"))}) {
        SCOPED_TRACE(toggle->objectName().toStdString());
        QAccessibleInterface* iface = Accessible(toggle);
        EXPECT_EQ(iface->role(), QAccessible::CheckBox);
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_FALSE(iface->state().checked);
        EXPECT_TRUE(iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        toggle->blockSignals(true);
        toggle->setChecked(true);
        toggle->blockSignals(false);
        EXPECT_TRUE(iface->state().checked);
        // The accessible text must match the accessibleName the page gave the widget.
        EXPECT_EQ(iface->text(QAccessible::Name), toggle->accessibleName());
    }
    // The read command is a plain button and cannot be checked.
    QAccessibleInterface* read = Accessible(status.findChild<QPushButton*>("cmdReadStatus"));
    EXPECT_EQ(read->role(), QAccessible::Button);
    EXPECT_FALSE(read->state().checkable);
}

// A cell's Press does what a click does: the editor opens over it, takes its text through the
// editable-text interface, and Enter writes the byte. The tables take the focus.
TEST(CellActions, PressOpensTheEditorWhichTakesTextAndTheTablesTakeTheFocus) {
    PageBench bench;
    DataPage data(bench.context);
    StatusPage status(bench.context);
    testing::ShowActive(&data);
    struct Case {
        QWidget* page;
        const char* table;
        const char* editor;
        int row;
        int column;
        QStringList frame;
    };
    // Each frame's second byte is the cell's address and its last byte is 3C, from the typed 3c.
    // gEprom row 2, column 3 is 0x11. gEeprom row 1, column 5 is 0x04, because its columns start
    // at 0. gStatus row 4 is address 03.
    const Case cases[] = {
        {&data, "gEprom", "txtEpromWrite", 2, 3, {"W 0F", "W 11", "W 00", "W 3C"}},
        {&data, "gEeprom", "txtEepromWrite", 1, 5, {"W 0E", "W 04", "W 00", "W 3C"}},
        {&status, "gStatus", "txtStatusWrite", 4, 1, {"W 55", "W 03", "W 00", "W 3C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        testing::ShowActive(c.page);
        auto* table = c.page->findChild<QTableWidget*>(QString::fromLatin1(c.table));
        auto* editor = c.page->findChild<QLineEdit*>(QString::fromLatin1(c.editor));
        QAccessibleInterface* cell = Accessible(table)->tableInterface()->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->actionInterface(), nullptr);
        EXPECT_EQ(cell->actionInterface()->actionNames().value(0),
                  QAccessibleActionInterface::pressAction());
        cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_FALSE(editor->isVisible());  // the call answered first
        QApplication::processEvents();
        ASSERT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->hasFocus());

        QAccessibleEditableTextInterface* text = Accessible(editor)->editableTextInterface();
        ASSERT_NE(text, nullptr);
        // Text goes in through the editable-text interface at position 0 of the empty editor, as
        // an assistive tool would type. Return then commits it, and the cell shows 3C.
        text->insertText(0, QStringLiteral("3c"));
        EXPECT_EQ(editor->text(), "3c");
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(HasFrame(bench.tap.Writes(), c.frame))
            << bench.tap.Writes().join(' ').toStdString();
        EXPECT_EQ(table->item(c.row, c.column)->text(), "3C");

        // The table's own focus action, as a screen reader's "grab focus" uses it.
        c.page->findChild<QPushButton*>()->setFocus();
        // The focus was first moved to the first push button found on the page, so the set-focus
        // action must bring it back onto the table.
        QAccessibleActionInterface* tableActions = Accessible(table)->actionInterface();
        ASSERT_NE(tableActions, nullptr);
        ASSERT_TRUE(
            tableActions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
        tableActions->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_TRUE(table->hasFocus());
        EXPECT_TRUE(Accessible(table)->state().focusable);
    }
}

// The byte rows and the protection buttons are laid out with address 0x13 (or bit 7) at the left:
// Tab goes left to right, as they read.
TEST(TabOrder, ByteRowsAndProtectionButtonsGoLeftToRight) {
    PageBench bench;
    AuthPage auth(bench.context);
    KeyPgmPage keyPgm(bench.context, auth);
    StatusPage status(bench.context);
    // Changes the key page's message selection before any page is shown, so the walk below runs
    // with option 1 chosen.
    keyPgm.findChild<QRadioButton*>(QStringLiteral("optMessageSelection(1)"))->click();
    struct Row {
        QWidget* page;
        QStringList names;  // left to right
    };
    // Builds 20 names from index 19 down to 0, so name(19) comes first and the walk needs 19 Tab
    // presses.
    auto boxes = [](const char* name) {
        QStringList names;
        for (int n = 19; n >= 0; --n) {
            names << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(n);
        }
        return names;
    };
    QStringList protection;
    // Seven protection buttons with index 6 first, walked with 6 Tab presses.
    for (int index = 6; index >= 0; --index) {
        protection << QStringLiteral("chkWriteProtectionBits(%1)").arg(index);
    }
    const Row rows[] = {{&auth, boxes("txtMessage")},
                        {&auth, boxes("txtDigest")},
                        {&keyPgm, boxes("txtRandomMsg")},
                        {&keyPgm, boxes("txtRandomMsg2")},
                        {&status, protection}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.names.first().toStdString());
        testing::ShowActive(row.page);
        auto* first = row.page->findChild<QWidget*>(row.names.first());
        ASSERT_NE(first, nullptr);
        first->setFocus(Qt::TabFocusReason);
        // Each Tab goes to whatever holds the focus, so a wrong name marks the first pair out of
        // order. A null focus stops the row.
        for (qsizetype i = 1; i < row.names.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), row.names[i]);
        }
    }
}

// The ROM ID and the generated key are reached with Tab, so they can be read and copied.
TEST(TabOrder, ValueLabelsAreInTheTabOrder) {
    PageBench bench;
    RomCmdPage romCmd(bench.context);
    romCmd.SelectSingleDevice();
    AuthPage auth(bench.context);
    KeyPgmPage keyPgm(bench.context, auth);
    struct Case {
        QWidget* page;
        const char* before;
        const char* label;
    };
    const Case cases[] = {{&romCmd, "Text6", "lblRomId"}, {&keyPgm, "", "lblKey"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::ShowActive(c.page);
        auto* label = c.page->findChild<QLabel*>(QString::fromLatin1(c.label));
        EXPECT_NE(label->focusPolicy() & Qt::TabFocus, 0);
        // Reached by Tab from the control before it.
        QWidget* w = label->previousInFocusChain();
        // Walks back past widgets that are hidden, disabled or refuse Tab focus. If none
        // qualifies, the walk ends on the label itself.
        while (w != label &&
               (!w->isVisible() || !w->isEnabled() || (w->focusPolicy() & Qt::TabFocus) == 0)) {
            w = w->previousInFocusChain();
        }
        // Tab from that widget must land on the label, so nothing focusable sits between them.
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), label);
    }
}

// The focus mark: 2 pixels wide just outside the control, at 3:1 or more against the window
// behind it, on a light and on a dark palette, for buttons, check boxes and text fields.
TEST(FocusMark, TwoPixelsWideAtThreeToOneOnLightAndDarkPalettes) {
    const QPalette dark = testing::DarkPalette();
    for (const bool useDark : {false, true}) {
        SCOPED_TRACE(useDark ? "dark" : "light");
        PageBench bench;
        AuthPage auth(bench.context);
        KeyPgmPage page(bench.context, auth);
        if (useDark) {
            page.setPalette(dark);
        }
        testing::ShowActive(&page);
        // The mark is measured against the page palette's window colour, dark or default.
        const QColor window = page.palette().color(QPalette::Window);
        for (const char* name :
             {"cmdGenerateKey", "chkKey(1)", "optMessageSelection(0)", "txtRandom(0)", "lblKey"}) {
            SCOPED_TRACE(name);
            auto* control = page.findChild<QWidget*>(QString::fromLatin1(name));
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QImage image = page.grab().toImage();
            // QRect::right() and bottom() are the last pixels inside the control, so +1 and +2 are
            // the first two pixels outside.
            const QRect r(control->mapTo(&page, QPoint(0, 0)), control->size());
            // Left, right, top and bottom edges, 1 and 2 pixels out; 3 pixels out is the window.
            const QPoint middle = r.center();
            const QPoint outside[] = {{r.left() - 1, middle.y()},   {r.left() - 2, middle.y()},
                                      {r.right() + 1, middle.y()},  {r.right() + 2, middle.y()},
                                      {middle.x(), r.top() - 1},    {middle.x(), r.top() - 2},
                                      {middle.x(), r.bottom() + 1}, {middle.x(), r.bottom() + 2}};
            // All 8 points must reach 3:1 against the window colour.
            for (const QPoint& p : outside) {
                EXPECT_GE(ContrastRatio(image.pixelColor(p), window), 3.0)
                    << p.x() << "," << p.y() << " " << image.pixelColor(p).name().toStdString();
            }
            control->clearFocus();
            QApplication::processEvents();
            const QImage unfocused = page.grab().toImage();
            // Once the focus is cleared, the pixel 2 left of the control must be under 1.5:1. This
            // shows the mark came from the focus, not from a border.
            EXPECT_LT(ContrastRatio(unfocused.pixelColor(r.left() - 2, middle.y()), window), 1.5);
        }
    }
}

// "Devices found" showed only a caret when it had the focus. The ring outlives a window that
// held it (a trace's monitor window closed).
TEST(FocusMark, TheDevicesFoundBoxIsRingedToo) {
    PageBench bench;
    RomCmdPage page(bench.context);
    {
        // A second page is shown, focuses a button and is destroyed at the end of this block,
        // before the page under test appears.
        auto gone = std::make_unique<RomCmdPage>(bench.context);
        testing::ShowActive(gone.get());
        gone->findChild<QWidget*>(QStringLiteral("cmdSearchIdRom"))->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    testing::ShowActive(&page);
    auto* devices = page.findChild<QWidget*>(QStringLiteral("Text5"));
    devices->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    const QRect r(devices->mapTo(&page, QPoint(0, 0)), devices->size());
    // Here the background is the window colour of Text5's parent palette, not the page's.
    const QColor window = devices->parentWidget()->palette().color(QPalette::Window);
    // The left edge at 1 and 2 pixels out and the bottom at 2 pixels out must each reach 3:1.
    for (const QPoint& p :
         {QPoint(r.left() - 1, r.center().y()), QPoint(r.left() - 2, r.center().y()),
          QPoint(r.center().x(), r.bottom() + 2)}) {
        EXPECT_GE(ContrastRatio(image.pixelColor(p), window), 3.0) << p.x() << "," << p.y();
    }
}

}  // namespace
}  // namespace zv

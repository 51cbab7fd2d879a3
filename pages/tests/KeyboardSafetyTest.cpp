// The keyboard writes only what the user typed, where the user is: keys typed before a cell's
// editor opens reach it in order, the focus comes back to the edited cell and to a button that
// disabled itself, and no action opens a box or a menu while another command runs. Checked by the
// order of events on the virtual clock and by the bus traffic.

#include "pages/AuthPage.h"
#include "pages/KeyPgmPage.h"
#include "pages/RomCmdPage.h"
#include "pages/StatusPage.h"
#include "pages/tests/AuthTestBench.h"
#include "pages/tests/DataPageTestFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv::testing {
namespace {

// Posts a key press and release to the widget with the focus, as the window system delivers
// typing: it arrives when the event loop next runs (inside a command's wait).
void PostKey(int key, const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// Runs once, inside the next wait of the virtual clock; that wait and the later ones handle the
// window's events, as the real clock's do.
void DuringTheNextWait(VirtualClock& clock, std::function<void()> during) {
    auto pending = std::make_shared<std::function<void()>>(std::move(during));
    clock.onWait = [pending] {
        if (*pending) {
            const std::function<void()> run = std::move(*pending);
            *pending = nullptr;
            run();
        }
        QApplication::processEvents();
    };
}

// The frame of a one-byte write: command, address low and high, the byte.
QStringList WriteFrame(const char* command, int address, int value) {
    return {QStringLiteral("W ") + QLatin1String(command), QStringLiteral("W ") + HexByte(address),
            QStringLiteral("W 00"), QStringLiteral("W ") + HexByte(value)};
}

class DataPageKeys : public DataPageFixture {};

// "5" opens the editor; "6" and Enter arrive during the editor's 0.07 s pause.
TEST_F(DataPageKeys, KeysTypedBeforeTheEditorOpensLandInItInOrder) {
    struct Case {
        MemoryArea area;
        int address;
        const char* command;
    };
    const Case cases[] = {{MemoryArea::Otp, 0x03, "0F"},
                          {MemoryArea::Page4, 0x11, "AF"},
                          {MemoryArea::Eeprom, 0x07, "0E"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(table(c.area)->objectName().toStdString());
        tap.ops.clear();
        const CellPos pos = CellOfAddress(c.area, c.address);
        DataTable* cells = table(c.area);
        cells->setFocus(Qt::TabFocusReason);
        cells->setCurrentCell(pos.row, pos.column);
        DuringTheNextWait(clock, [] {
            PostKey(Qt::Key_6, QStringLiteral("6"));
            PostKey(Qt::Key_Return);
        });
        QTest::keyClick(cells, Qt::Key_5, Qt::NoModifier);

        EXPECT_TRUE(HasFrame(tap.Writes(), WriteFrame(c.command, c.address, 0x56)))
            << tap.Writes().join(' ').toStdString();
        EXPECT_EQ(text(c.area, c.address), "56");
        EXPECT_FALSE(editor(c.area)->isVisible());
        EXPECT_EQ(messages.beeps, 0);
    }
}

// A click opens the editor; the whole entry comes during the pause.
TEST_F(DataPageKeys, AnEntryTypedDuringAClicksPauseIsWrittenWhole) {
    DuringTheNextWait(clock, [] {
        PostKey(Qt::Key_5, QStringLiteral("5"));
        PostKey(Qt::Key_6, QStringLiteral("6"));
        PostKey(Qt::Key_Return);
    });
    clickAddress(MemoryArea::Otp, 0x03);
    EXPECT_TRUE(HasFrame(tap.Writes(), WriteFrame("0F", 0x03, 0x56)))
        << tap.Writes().join(' ').toStdString();
    EXPECT_EQ(chip().otp[3], 0x56);
}

// Enter at OTP 0x00, then Right, "34", Enter: the second byte goes to OTP 0x01, not to page 4.
TEST_F(DataPageKeys, AfterEnterTheKeyboardGoesOnFromTheEditedCell) {
    DataTable* otp = table(MemoryArea::Otp);
    otp->setFocus(Qt::TabFocusReason);
    otp->setCurrentCell(1, 2);
    QTest::keyClick(otp, Qt::Key_Return);
    ASSERT_TRUE(editor(MemoryArea::Otp)->isVisible());
    QTest::keyClicks(editor(MemoryArea::Otp), QStringLiteral("12"));
    QTest::keyClick(editor(MemoryArea::Otp), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), otp);

    // Each key to wherever the focus is when it comes, as typing goes.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_3, Qt::Key_4, Qt::Key_Return}) {
        QTest::keyClick(QApplication::focusWidget(), key);
    }

    const QStringList writes = tap.Writes();
    EXPECT_TRUE(HasFrame(writes, WriteFrame("0F", 0x00, 0x12))) << writes.join(' ').toStdString();
    EXPECT_TRUE(HasFrame(writes, WriteFrame("0F", 0x01, 0x34))) << writes.join(' ').toStdString();
    EXPECT_FALSE(writes.contains("W AF"));
    EXPECT_EQ(chip().page4[1], 0xFF);
}

// However the editor closes, the focus is on the edited cell of its own table, by the keyboard
// and after a click alike.
TEST_F(DataPageKeys, TheFocusComesBackToTheEditedCellHoweverTheEditorCloses) {
    struct Case {
        MemoryArea area;
        int address;
        QString entry;
        Qt::Key closing;
        bool click;
    };
    const Case cases[] = {
        {MemoryArea::Otp, 0x1F, "5A", Qt::Key_Return, true},      // written
        {MemoryArea::Otp, 0x20, "G1", Qt::Key_Return, false},     // refused with a message
        {MemoryArea::Page4, 0x05, "7", Qt::Key_Escape, true},     // closed
        {MemoryArea::Eeprom, 0x0F, "a5", Qt::Key_Return, false},  // the next control: Read EEPROM
        {MemoryArea::Eeprom, 0x02, "1", Qt::Key_Escape, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((table(c.area)->objectName() + " " + c.entry).toStdString());
        DataTable* cells = table(c.area);
        const CellPos pos = CellOfAddress(c.area, c.address);
        if (c.click) {
            clickAddress(c.area, c.address);
        } else {
            cells->setFocus(Qt::TabFocusReason);
            cells->setCurrentCell(pos.row, pos.column);
            QTest::keyClick(cells, Qt::Key_F2);
        }
        ASSERT_TRUE(editor(c.area)->isVisible());
        QTest::keyClicks(editor(c.area), c.entry);
        QTest::keyClick(editor(c.area), c.closing);
        EXPECT_FALSE(editor(c.area)->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), cells)
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "nothing");
        EXPECT_EQ(cells->currentRow(), pos.row);
        EXPECT_EQ(cells->currentColumn(), pos.column);
    }
    EXPECT_THAT(messages.texts(), ::testing::ElementsAre("G1 is not a valid hex byte"));
}

// A click on another control closes the editor and leaves the focus where the click put it.
TEST_F(DataPageKeys, AClickElsewhereKeepsItsFocus) {
    clickAddress(MemoryArea::Otp, 0x10);
    ASSERT_TRUE(editor(MemoryArea::Otp)->isVisible());
    DataTable* eeprom = table(MemoryArea::Eeprom);
    eeprom->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), eeprom);
}

TEST(StatusKeys, KeysTypedBeforeTheEditorOpensLandInItAndTheFocusComesBackToTheCell) {
    PageBench bench;
    StatusPage page(bench.context);
    ShowActive(&page);
    auto* gStatus = page.findChild<QTableWidget*>(QStringLiteral("gStatus"));
    auto* box = page.findChild<QLineEdit*>(QStringLiteral("txtStatusWrite"));
    gStatus->setFocus(Qt::TabFocusReason);
    gStatus->setCurrentCell(3, 1);  // status address 0x02
    DuringTheNextWait(bench.clock, [] {
        PostKey(Qt::Key_D, QStringLiteral("d"));
        PostKey(Qt::Key_Return);
    });
    QTest::keyClick(gStatus, Qt::Key_5, Qt::NoModifier);

    EXPECT_TRUE(HasFrame(bench.tap.Writes(), {"W 55", "W 02", "W 00", "W 5D"}))
        << bench.tap.Writes().join(' ').toStdString();
    EXPECT_EQ(bench.chip().status[2], 0x5D);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), gStatus);
    EXPECT_EQ(gStatus->currentRow(), 3);
    EXPECT_EQ(gStatus->currentColumn(), 1);

    // Escape, too, leaves the keyboard on the cell rather than on "Read Status".
    QTest::keyClick(gStatus, Qt::Key_Down);
    QTest::keyClick(gStatus, Qt::Key_F2);
    ASSERT_TRUE(box->isVisible());
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), gStatus);
    EXPECT_EQ(gStatus->currentRow(), 4);
}

// Search ID disables itself while it runs, and keys typed meanwhile wait for it (the search holds
// the bus without pausing): the second Space must find the focus on Search ID again, not on
// Read ID, the next control, which would send Read ROM.
TEST(ButtonFocus, SearchIdKeepsTheFocusAndASecondSpaceSearchesAgain) {
    PageBench bench;
    RomCmdPage page(bench.context);
    page.SelectSingleDevice();
    ShowActive(&page);
    auto* search = page.findChild<QPushButton*>(QStringLiteral("cmdSearchIdRom"));
    search->setFocus(Qt::TabFocusReason);
    QTest::keyClick(search, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_TRUE(search->isEnabled());

    bench.tap.ops.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(bench.tap.Writes().contains("W 33")) << bench.tap.Writes().join(' ').toStdString();
    EXPECT_TRUE(bench.tap.Writes().contains("W F0"));
}

// Refresh disables itself while CONTROL is read; the keys typed meanwhile land in no digest box.
TEST(ButtonFocus, RefreshKeepsTheFocus) {
    PageBench bench;
    AuthPage page(bench.context);
    ShowActive(&page);
    auto* refresh = page.findChild<QPushButton*>(QStringLiteral("cmdRefresh"));
    refresh->setFocus(Qt::TabFocusReason);
    QWidget* focusDuring = refresh;
    DuringTheNextWait(bench.clock, [&] {
        focusDuring = QApplication::focusWidget();
        PostKey(Qt::Key_7, QStringLiteral("7"));
    });
    QTest::keyClick(refresh, Qt::Key_Space);

    EXPECT_EQ(qobject_cast<QLineEdit*>(focusDuring), nullptr)
        << focusDuring->objectName().toStdString();
    for (QLineEdit* box : page.findChildren<QLineEdit*>()) {
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    }
    EXPECT_EQ(QApplication::focusWidget(), refresh);
    EXPECT_EQ(bench.report.last().left(8), "Refresh:");
}

// A command is running (Read OTP waits between its bytes): every action is refused with the beep
// before it shows anything, so no modal box holds the running command's wait open.
TEST(BusyFirst, ActionsRefuseBeforeAnyMessageWhileACommandRuns) {
    PageBench bench;
    DataPage data(bench.context);
    AuthPage auth(bench.context);
    KeyPgmPage keyPgm(bench.context, auth);
    StatusPage status(bench.context);
    ShowActive(&keyPgm);
    auth.findChild<QLineEdit*>(QStringLiteral("txtKey"))->setText(QStringLiteral("123"));
    auto* statusTable = status.findChild<QTableWidget*>(QStringLiteral("gStatus"));
    QStringList reports;
    bench.report.SetSink([&](const QString& text) { reports << text; });
    const QString refused = QStringLiteral(": refused, another command is running");
    const struct {
        const char* name;
        std::function<void()> action;
        QString report;  // the refusal on the status bar; none for a cell's editor opening
    } actions[] = {
        {"Generate Key, no half ticked",
         [&] {
             const QList<QCheckBox*> halves = keyPgm.findChildren<QCheckBox*>();
             for (QCheckBox* box : halves) {
                 box->setChecked(false);  // "Select at least one key..." when idle
             }
             keyPgm.findChild<QPushButton*>(QStringLiteral("cmdGenerateKey"))->click();
             for (QCheckBox* box : halves) {
                 box->setChecked(true);
             }
         },
         "Generate Key" + refused},
        {"AUTH with a short key",
         [&] { auth.findChild<QPushButton*>(QStringLiteral("cmdAuth"))->click(); },
         "AUTH" + refused},
        {"Send", [&] { auth.findChild<QPushButton*>(QStringLiteral("cmdWriteMessage"))->click(); },
         "Send" + refused},
        {"Generate",
         [&] { auth.findChild<QPushButton*>(QStringLiteral("cmdGenerateRandom"))->click(); },
         QString()},
        {"Transfer Key",
         [&] { keyPgm.findChild<QPushButton*>(QStringLiteral("cmdTransferKey"))->click(); },
         "Transfer Key" + refused},
        {"Save OTP File", [&] { data.SaveOtpFile(); }, "Save OTP File" + refused},
        {"Open EEPROM File", [&] { data.OpenEepromFile(); }, "Open EEPROM File" + refused},
        {"status cell", [&] { ClickCell(statusTable, 2, 1); }, QString()},
    };
    auto readEeprom = [&] {
        data.findChild<QPushButton*>(QStringLiteral("cmdReadEeprom"))->click();
    };
    bench.clock.ClearWaits();
    readEeprom();
    const std::vector<double> readWaits = bench.clock.waits();
    for (const auto& [name, action, report] : actions) {
        SCOPED_TRACE(name);
        bench.messages.shown.clear();
        bench.messages.beeps = 0;
        reports.clear();
        const QString key = auth.findChild<QLineEdit*>(QStringLiteral("txtKey"))->text();
        bench.clock.ClearWaits();
        DuringTheNextWait(bench.clock, [&] { action(); });
        readEeprom();
        EXPECT_TRUE(bench.messages.shown.empty()) << bench.messages.texts().join('|').toStdString();
        EXPECT_EQ(bench.messages.beeps, 1);
        // Nothing but the read's own waits: the refused action waited for nothing either.
        EXPECT_EQ(bench.clock.waits(), readWaits);
        EXPECT_EQ(auth.findChild<QLineEdit*>(QStringLiteral("txtKey"))->text(), key);
        EXPECT_FALSE(status.findChild<QLineEdit*>(QStringLiteral("txtStatusWrite"))->isVisible());
        QStringList expected;
        if (!report.isEmpty()) {
            expected << report;
        }
        expected << QStringLiteral("Read EEPROM: 16 bytes read");
        EXPECT_EQ(reports, expected);
    }
}

}  // namespace
}  // namespace zv::testing

/*
 * Tests the status page: a nine-row table of the eight status bytes, with an in-cell hex editor,
 * and seven checkable buttons tied to bits of status byte 00. A PageBench provides a simulated
 * chip, a tap that records or corrupts bus traffic, a message recorder, a virtual clock whose
 * onWait hook lets a test act in the middle of a command, and the command report. A read fills the
 * table and presses each button whose bit reads 0. A write sends a 55 frame, a SWITCH 1 step after
 * the CRC answer, and re-reads with AA. Refused actions must leave the bus untouched.
 */
#include "pages/StatusPage.h"

#include "hex/Hex.h"
#include "pages/tests/AuthTestBench.h"

#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

using testing::ClickCell;
using ::testing::ElementsAre;
using testing::PageBench;
using testing::PressKey;
using testing::TypeText;

// chkWriteProtectionBits index -> bit of status byte 0x00 and the value that programs it.
struct ButtonBit {
    int index;
    int bit;
    int value;
};
// Each value is 0xFF with only its bit cleared; for example, bit 6 gives 0xBF. Bit 5 has no
// button, so indices 5 and 6 map to bits 6 and 7.
constexpr std::array<ButtonBit, 7> kButtons = {{
    {0, 0, 0xFE},
    {1, 1, 0xFD},
    {2, 2, 0xFB},
    {3, 3, 0xF7},
    {4, 4, 0xEF},
    {5, 6, 0xBF},
    {6, 7, 0x7F},
}};

class StatusPageTest : public ::testing::Test {
protected:
    // The page is shown and activated so that the focus changes the editor tests depend on take
    // effect.
    StatusPageTest() { testing::ShowActive(&page); }

    QTableWidget* table() { return page.findChild<QTableWidget*>(QStringLiteral("gStatus")); }
    QLineEdit* editor() { return page.findChild<QLineEdit*>(QStringLiteral("txtStatusWrite")); }
    QPushButton* button(int index) {
        return page.findChild<QPushButton*>(
            QStringLiteral("chkWriteProtectionBits(%1)").arg(index));
    }
    // Column 1 holds the data. Row 0 is the heading, so row r shows byte r-1.
    QString data(int row) { return table()->item(row, 1)->text(); }
    // The editor counts as open while its line edit is not hidden.
    bool editorOpen() { return !editor()->isHidden(); }

    // The array is in button index order: Page 0 to Page 4, then LOCKK0 and LOCKK1.
    std::array<bool, 7> pressed() {
        std::array<bool, 7> state{};
        for (int i = 0; i < 7; ++i) {
            state[i] = button(i)->isChecked();
        }
        return state;
    }

    void readStatus() { page.findChild<QPushButton*>(QStringLiteral("cmdReadStatus"))->click(); }

    void clickCell(int row, int column) { ClickCell(table(), row, column); }

    // Opens the editor on a row, types the entry and presses Enter.
    void enter(int row, const QString& entry) {
        clickCell(row, 1);
        // A failed ASSERT only returns from this helper, and the calling test goes on with its
        // later checks.
        ASSERT_TRUE(editorOpen());
        TypeText(editor(), entry);
        PressKey(editor(), Qt::Key_Return);
    }

    PageBench bench;
    StatusPage page{bench.context};
};

TEST_F(StatusPageTest, TableHasItsHeadingAddressesAndDescriptions) {
    ASSERT_EQ(table()->rowCount(), 9);
    ASSERT_EQ(table()->columnCount(), 3);
    EXPECT_EQ(table()->item(0, 0)->text(), "Address (Hex)");
    EXPECT_EQ(table()->item(0, 1)->text(), "Data");
    EXPECT_EQ(table()->item(0, 2)->text(), "Description");
    const QStringList descriptions = {"Page Lock",
                                      "Redirection for Page 0",
                                      "Redirection for Page 1",
                                      "Redirection for Page 2",
                                      "Redirection for Page 3",
                                      "Redirection for Page 4",
                                      "Key Index",
                                      "Reserved"};
    for (int row = 1; row <= 8; ++row) {
        // The address column shows the byte number, so row 1 shows 00 and row 8 shows 07.
        EXPECT_EQ(table()->item(row, 0)->text(), HexByte(row - 1));
        EXPECT_EQ(table()->item(row, 1)->text(), "") << "empty until the first read";
        EXPECT_EQ(table()->item(row, 2)->text(), descriptions[row - 1]);
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(table()->item(row, column)->textAlignment(), Qt::AlignCenter);
        }
    }
    EXPECT_TRUE(table()->wordWrap());
}

TEST_F(StatusPageTest, ButtonsStandInBitOrderWithAGapForBit5) {
    // From the left: LOCKK1, LOCKK0, gap, Page 4 ... Page 0.
    const std::array<int, 7> leftToRight = {6, 5, 4, 3, 2, 1, 0};
    const QStringList captions = {"Page 0", "Page 1", "Page 2", "Page 3",
                                  "Page 4", "LOCKK0", "LOCKK1"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(button(i)->text(), captions[i]);
        EXPECT_TRUE(button(i)->isCheckable());
        EXPECT_FALSE(button(i)->isChecked());
    }
    // The distance from LOCKK0 to Page 4 includes the empty slot for bit 5, so it must be larger
    // than the normal step between Page 4 and Page 3.
    const int step = button(4)->x() - button(5)->x();
    for (int i = 0; i + 1 < 7; ++i) {
        EXPECT_LT(button(leftToRight[i])->x(), button(leftToRight[i + 1])->x());
    }
    EXPECT_GT(step, button(3)->x() - button(4)->x()) << "the gap where bit 5 would be";
}

TEST_F(StatusPageTest, ReadStatusShowsTheBytesAndPressesTheProgrammedBits) {
    // 0xBE is 1011 1110. Bit 0 and bit 6 are 0, so Page 0 and LOCKK0 read as programmed.
    bench.chip().status = {0xBE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    readStatus();
    EXPECT_TRUE(bench.messages.shown.empty());
    EXPECT_EQ(data(1), "BE");
    for (int row = 2; row <= 8; ++row) {
        EXPECT_EQ(data(row), HexByte(row - 1));
    }
    // 0xBE: bit 0 (Page 0) and bit 6 (LOCKK0) programmed.
    EXPECT_THAT(pressed(), ElementsAre(true, false, false, false, false, true, false));
    EXPECT_FALSE(page.ProtectionBitsUpdating());
}

TEST_F(StatusPageTest, DataCrcFailureStillShowsAllBytesAndHasSetTheButtons) {
    bench.chip().status = {0xBE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF};
    // The read at offset 9 after the AA 00 00 frame is corrupted. Offset 0, in
    // CommandCrcFailureShowsNoBytes, corrupts the command CRC instead.
    bench.tap.CorruptReadAfter({0xAA, 0x00, 0x00}, 9);  // the data CRC
    std::array<bool, 7> atMessage{};
    // The buttons are captured while the message is shown, which proves they were set before the
    // error was reported.
    bench.messages.onShow = [&] { atMessage = pressed(); };
    readStatus();
    EXPECT_EQ(bench.tap.corruptions, 1);
    EXPECT_THAT(bench.messages.texts(), ElementsAre("Read STATUS ERROR. CRC did not match."));
    EXPECT_THAT(atMessage, ElementsAre(true, false, false, false, false, true, false));
    const QStringList expected = {"BE", "11", "22", "33", "44", "55", "66", "FF"};
    for (int row = 1; row <= 8; ++row) {
        EXPECT_EQ(data(row), expected[row - 1]);
    }
    EXPECT_FALSE(page.ProtectionBitsUpdating());
}

TEST_F(StatusPageTest, CommandCrcFailureShowsNoBytes) {
    bench.chip().status[0] = 0xBE;
    bench.tap.CorruptReadAfter({0xAA, 0x00, 0x00}, 0);
    readStatus();
    EXPECT_THAT(bench.messages.texts(), ElementsAre("Read STATUS ERROR. CRC did not match."));
    EXPECT_EQ(data(1), "");
    EXPECT_THAT(pressed(), ElementsAre(false, false, false, false, false, false, false));
}

TEST_F(StatusPageTest, TypingFInRow2WritesTheByteAndShowsItAfterTheReRead) {
    QStringList cellTexts;
    // Each distinct row-2 text is recorded on clock waits, which shows what the cell holds while
    // the command is running.
    bench.clock.onWait = [&] {
        if (cellTexts.isEmpty() || cellTexts.last() != data(2)) {
            cellTexts << data(2);
        }
    };
    clickCell(2, 1);
    ASSERT_TRUE(editorOpen());
    // The editor's geometry is mapped into viewport coordinates so it can be compared with the
    // cell's rectangle.
    const QRect editorInViewport(
        table()->viewport()->mapFrom(editor()->parentWidget(), editor()->geometry().topLeft()),
        editor()->size());
    EXPECT_TRUE(table()->visualItemRect(table()->item(2, 1)).contains(editorInViewport));
    EXPECT_EQ(editor()->text(), "");
    TypeText(editor(), "f");
    PressKey(editor(), Qt::Key_Return);

    EXPECT_TRUE(bench.messages.shown.empty());
    EXPECT_EQ(bench.chip().status[1], 0x0F);
    const QStringList writes = bench.tap.Writes();
    // The frame is the write command 55, address 01 00 and data 0F: "f" judged as a byte and
    // written to status byte 01.
    EXPECT_TRUE(testing::HasFrame(writes, {"W 55", "W 01", "W 00", "W 0F"}));
    EXPECT_TRUE(writes.mid(writes.indexOf("W 0F")).contains("W AA")) << "re-read";
    // The cell is empty before the write, shows the typed "F" during it, and shows "0F" once the
    // re-read arrives.
    EXPECT_THAT(cellTexts, ElementsAre("", "F", "0F"));
    EXPECT_FALSE(editorOpen());
    EXPECT_THAT(pressed(), ElementsAre(false, false, false, false, false, false, false));
}

TEST_F(StatusPageTest, EntriesThatAreNotAHexByteAreRefusedAndTheEditorStaysOpen) {
    // A message box takes the focus from the editor while it is shown.
    bench.messages.onShow = [&] {
        page.findChild<QPushButton*>(QStringLiteral("cmdReadStatus"))->setFocus();
    };
    // Each entry is refused: three digits, a non-hex digit, nothing, a 0x prefix and a sign.
    for (const QString entry : {"1FF", "G7", "", "0x5", "-1"}) {
        SCOPED_TRACE(entry.toStdString());
        bench.messages.Clear();
        bench.tap.ops.clear();
        enter(3, entry);
        EXPECT_THAT(bench.messages.texts(), ElementsAre(entry + " is not a valid hex byte"));
        EXPECT_TRUE(editorOpen());
        EXPECT_TRUE(editor()->hasFocus()) << "ready for the correction";
        EXPECT_TRUE(bench.tap.ops.isEmpty());
        // Byte 02, behind row 3, keeps its unwritten value 0xFF.
        EXPECT_EQ(bench.chip().status[2], 0xFF);
        // Escape closes the editor so the next entry starts from a fresh click.
        PressKey(editor(), Qt::Key_Escape);
    }
}

TEST_F(StatusPageTest, OnlyTheDataCellsOfRows1To7OpenTheEditor) {
    struct Case {
        int row;
        int column;
        bool opens;
    };
    // Only the data column of rows 1 to 7 opens the editor. The heading row, row 8 (Reserved) and
    // the address and description columns do not.
    const Case cases[] = {{1, 1, true},  {7, 1, true},  {8, 1, false}, {0, 1, false},
                          {2, 0, false}, {2, 2, false}, {0, 0, false}, {8, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " column " << c.column);
        // Escape first closes any editor left open by the previous case.
        PressKey(editor(), Qt::Key_Escape);
        clickCell(c.row, c.column);
        EXPECT_EQ(editorOpen(), c.opens);
    }
    EXPECT_TRUE(bench.tap.ops.isEmpty());
}

TEST_F(StatusPageTest, EscapeAndFocusLossCloseTheEditorWithoutWriting) {
    // The empty entry is refused and leaves the editor open, which is where the Escape test
    // starts.
    enter(2, "");  // refused: opens the message, keeps the editor
    bench.messages.Clear();
    TypeText(editor(), "5");
    PressKey(editor(), Qt::Key_Escape);
    EXPECT_FALSE(editorOpen());

    clickCell(2, 1);
    TypeText(editor(), "5");
    // Moving the focus to another widget closes the editor without writing.
    page.findChild<QPushButton*>(QStringLiteral("cmdReadStatus"))->setFocus();
    EXPECT_FALSE(editorOpen());
    EXPECT_TRUE(bench.tap.ops.isEmpty());
    EXPECT_TRUE(bench.messages.shown.empty());
}

TEST_F(StatusPageTest, WrongReadBackSaysSoAndKeepsTheTable) {
    bench.chip().status[2] = 0x0F;
    readStatus();
    bench.tap.ops.clear();
    enter(3, "F0");  // the device can only clear bits: 0x0F AND 0xF0 reads 0x00
    EXPECT_THAT(bench.messages.texts(), ElementsAre("Data was not programmed correctly."));
    // The cell keeps 0F from the earlier read, because a failed verify skips the re-read.
    EXPECT_EQ(data(3), "0F");
    EXPECT_FALSE(bench.tap.Writes().contains("W AA")) << "no re-read";
    EXPECT_FALSE(editorOpen());
}

// The ending names the byte as judged ("a" is 0A), whether it took or not.
TEST_F(StatusPageTest, TheEndingNamesTheJudgedByte) {
    enter(2, "a");
    EXPECT_EQ(bench.report.last(), "Write status byte 01: 0A programmed and verified");
    bench.chip().status[2] = 0x0F;
    enter(3, "f0");
    EXPECT_EQ(bench.report.last(), "Write status byte 02: F0 was not programmed correctly");
}

TEST_F(StatusPageTest, WriteCrcFailureAppliesNoPulseAndKeepsTheCell) {
    // The read after the write frame is corrupted, which is the CRC answer the write checks.
    bench.tap.CorruptReadAfter({0x55, 0x01, 0x00, 0x0F});
    enter(2, "0F");
    EXPECT_THAT(bench.messages.texts(), ElementsAre("Write STATUS Error. CRC did not match."));
    // Without a matching CRC there is no SWITCH 1 step and no re-read, so the chip and the
    // still-empty cell are unchanged.
    EXPECT_FALSE(bench.tap.ops.contains("SWITCH 1"));
    EXPECT_FALSE(bench.tap.Writes().contains("W AA"));
    EXPECT_EQ(data(2), "");
    EXPECT_EQ(bench.chip().status[1], 0xFF);
    EXPECT_FALSE(editorOpen());
}

TEST(StatusPageButtons, EachButtonProgramsItsBitAndTheTableIsReRead) {
    // Each button gets a fresh bench and page, so a bit programmed by an earlier button cannot
    // carry over.
    for (const ButtonBit& b : kButtons) {
        SCOPED_TRACE(b.index);
        PageBench bench;
        StatusPage page(bench.context);
        auto* button =
            page.findChild<QPushButton*>(QStringLiteral("chkWriteProtectionBits(%1)").arg(b.index));
        button->click();
        EXPECT_TRUE(bench.messages.shown.empty());
        EXPECT_EQ(bench.chip().status[0], b.value);
        const QStringList expected = {"W 55", "W 00", "W 00", "W " + HexByte(b.value)};
        const QStringList& ops = bench.tap.ops;
        const auto frame = std::search(ops.begin(), ops.end(), expected.begin(), expected.end());
        ASSERT_NE(frame, ops.end());
        // The frame takes four ops, the CRC read is the fifth, and SWITCH 1 comes right after it.
        EXPECT_EQ(*(frame + 5), "SWITCH 1") << "after the CRC answer";
        EXPECT_TRUE(ops.mid(frame - ops.begin()).contains("W AA")) << "status re-read";
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("gStatus"));
        EXPECT_EQ(table->item(1, 1)->text(), HexByte(b.value));
        for (int i = 0; i < 7; ++i) {
            auto* other =
                page.findChild<QPushButton*>(QStringLiteral("chkWriteProtectionBits(%1)").arg(i));
            // After the re-read, only the clicked button is pressed.
            EXPECT_EQ(other->isChecked(), i == b.index) << "the re-read leaves the buttons";
        }
    }
}

TEST_F(StatusPageTest, WritingThroughTheTableLeavesTheButtons) {
    // Writing 3F clears bits 6 and 7, yet no button becomes pressed, because writing through the
    // table does not update the buttons.
    enter(1, "3F");
    EXPECT_EQ(bench.chip().status[0], 0x3F);
    EXPECT_EQ(data(1), "3F");
    EXPECT_THAT(pressed(), ElementsAre(false, false, false, false, false, false, false));
}

TEST_F(StatusPageTest, AButtonStaysPressedWhenItsProgrammingFailed) {
    // FB is the frame that button 2 (bit 2) sends; corrupting its CRC answer makes the programming
    // fail.
    bench.tap.CorruptReadAfter({0x55, 0x00, 0x00, 0xFB});
    button(2)->click();
    EXPECT_THAT(bench.messages.texts(), ElementsAre("Write STATUS Error. CRC did not match."));
    EXPECT_EQ(bench.chip().status[0], 0xFF);
    EXPECT_TRUE(button(2)->isChecked());
    EXPECT_EQ(data(1), "FF") << "the table is re-read after a failed write too";
}

TEST_F(StatusPageTest, ReleasingAPressedButtonIsRefusedWithoutBusTraffic) {
    // Reading 0xBE presses button 0, so the next click tries to release it.
    bench.chip().status[0] = 0xBE;
    readStatus();
    bench.tap.ops.clear();
    bench.clock.ClearWaits();
    button(0)->click();
    EXPECT_THAT(bench.messages.texts(), ElementsAre("This bit cannot be cleared once programmed."));
    EXPECT_TRUE(button(0)->isChecked());
    EXPECT_TRUE(bench.tap.ops.isEmpty());
    EXPECT_TRUE(bench.clock.waits().empty());
    EXPECT_EQ(bench.chip().status[0], 0xBE);
}

TEST_F(StatusPageTest, OtherBusCommandsAreRefusedWhileOneRuns) {
    bool tried = false;
    // tried limits the attempts to the first wait of button 1's command, so the refused actions do
    // not run again on later waits.
    bench.clock.onWait = [&] {
        if (tried) {
            return;
        }
        tried = true;
        button(3)->click();  // pressed by the click, then refused
        readStatus();
    };
    button(1)->click();
    // The two beeps come from the button 3 click and from the status read, both refused.
    EXPECT_EQ(bench.messages.beeps, 2);
    EXPECT_FALSE(button(3)->isChecked()) << "a refused click changes nothing";
    // 0xFD is 0xFF with only bit 1 cleared, so only button 1's command reached the chip.
    EXPECT_EQ(bench.chip().status[0], 0xFD);
}

TEST_F(StatusPageTest, BusyPointerWhileTheDeviceIsBusyAndRestoredAfterwards) {
    // The actions are a read, a valid entry, a refused entry and a button click; each must show
    // the busy pointer during its waits.
    const std::function<void()> actions[] = {
        [&] { readStatus(); },
        [&] { enter(2, "7"); },
        [&] { enter(3, "XY"); },
        [&] { button(4)->click(); },
    };
    for (const auto& action : actions) {
        int waits = 0;
        int busyWaits = 0;
        bench.clock.onWait = [&] {
            ++waits;
            const QCursor* cursor = QApplication::overrideCursor();
            busyWaits += cursor != nullptr && cursor->shape() == Qt::WaitCursor ? 1 : 0;
        };
        action();
        // Escape closes the editor left open by the refused "XY" entry, so the next action starts
        // closed.
        PressKey(editor(), Qt::Key_Escape);
        EXPECT_GT(waits, 0);
        // The click that opens the editor waits too, before any command starts.
        EXPECT_GE(busyWaits, waits - 1);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

}  // namespace
}  // namespace zv

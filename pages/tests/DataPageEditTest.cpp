// The three cell editors: opening over editable cells only, Enter, Escape and focus loss, the
// hex-byte check and the write to the right area and address.
#include "hex/Hex.h"
#include "pages/tests/DataPageTestFixture.h"

namespace zv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DataPageEdit : public DataPageFixture {};

// Each case is an editable cell that maps to an address: Otp row 2 column 3 is 0x11, Page4 row 2
// column 17 is 0x1F, and Eeprom row 1 column 16 is 0x0F. After the loop the Eeprom editor was
// opened last, so the two earlier editors must have closed.
TEST_F(DataPageEdit, ClickOpensAnEmptyFocusedEditorOverTheCellAfterASettleWait) {
    struct Case {
        MemoryArea area;
        int row;
        int column;
    };
    const Case cases[] = {
        {MemoryArea::Otp, 2, 3}, {MemoryArea::Page4, 2, 17}, {MemoryArea::Eeprom, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(table(c.area)->objectName().toStdString());
        // The recorded waits are cleared for each case, so ElementsAre(0.07) below proves that
        // this click made exactly one settle wait and no other wait.
        clock.ClearWaits();
        QLineEdit* box = editor(c.area);
        // Stale text placed in the editor before the click proves that opening empties the editor.
        box->setText("left over");
        clickCell(c.area, c.row, c.column);

        EXPECT_THAT(clock.waits(), ElementsAre(0.07));
        ASSERT_TRUE(box->isVisible());
        EXPECT_TRUE(box->text().isEmpty());
        EXPECT_TRUE(box->hasFocus());
        // The editor is not a child of the viewport, so its top-left corner is mapped from its own
        // parent into viewport coordinates before it is tested against the cell rectangle.
        const QRect cellRect =
            table(c.area)->visualRect(table(c.area)->model()->index(c.row, c.column));
        // The editor sits beside the table (in the accessibility tree), over the cell.
        const QPoint boxInViewport =
            table(c.area)->viewport()->mapFrom(box->parentWidget(), box->geometry().topLeft());
        EXPECT_TRUE(cellRect.contains(boxInViewport));
        // The width only has to be within 2 pixels of the cell's width, not equal to it.
        EXPECT_LE(std::abs(box->width() - cellRect.width()), 2);
    }
    // Opening one editor closed the others: they lost the focus.
    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());
    EXPECT_FALSE(editor(MemoryArea::Page4)->isVisible());
    // Opening editors never reaches the device: no bus operation is recorded.
    EXPECT_THAT(tap.ops, IsEmpty());
}

TEST_F(DataPageEdit, HeadingsPageNumbersAndRowLabelsOpenNoEditor) {
    struct Case {
        MemoryArea area;
        int row;
        int column;
    };
    // These are heading cells, page-number cells (column 0) and row-label cells (column 1) of all
    // three tables.
    const Case cases[] = {
        {MemoryArea::Otp, 0, 0},    {MemoryArea::Otp, 0, 1},    {MemoryArea::Otp, 0, 7},
        {MemoryArea::Otp, 3, 0},    {MemoryArea::Otp, 4, 1},    {MemoryArea::Page4, 1, 0},
        {MemoryArea::Page4, 2, 1},  {MemoryArea::Eeprom, 0, 0}, {MemoryArea::Eeprom, 0, 5},
        {MemoryArea::Eeprom, 1, 0},
    };
    for (const Case& c : cases) {
        clickCell(c.area, c.row, c.column);
        EXPECT_FALSE(editor(c.area)->isVisible()) << c.row << "," << c.column;
    }
    EXPECT_THAT(tap.ops, IsEmpty());
}

TEST_F(DataPageEdit, EnterWritesTheByteToItsAreaAndShowsTheReadBack) {
    struct Case {
        MemoryArea area;
        int address;
        QString entry;
        const char* command;
        const char* shown;
        bool pulse;
    };
    // The command is the first op of a write: "W 0F" for pages 0-3, "W AF" for page 4 and "W 0E"
    // for EEPROM. "pulse" says whether "SWITCH 1" appears, which holds only for the two OTP areas.
    // Entries such as "a", "00A" and "0FF" are accepted because they denote one byte, and they are
    // shown as two upper-case digits, for example "a" as "0A".
    const Case cases[] = {
        {MemoryArea::Otp, 0x11, "a", "W 0F", "0A", true},
        {MemoryArea::Page4, 0x1F, "1F", "W AF", "1F", true},
        {MemoryArea::Eeprom, 0x0F, "ff", "W 0E", "FF", false},
        {MemoryArea::Eeprom, 0x03, "00A", "W 0E", "0A", false},
        {MemoryArea::Otp, 0x7F, "0FF", "W 0F", "FF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        // Ops and messages are cleared for each case, so the checks see only this entry's write.
        tap.ops.clear();
        messages.Clear();
        edit(c.area, c.address, c.entry);

        EXPECT_THAT(messages.shown, IsEmpty());
        EXPECT_EQ(text(c.area, c.address), c.shown);
        EXPECT_EQ(cell(c.area, c.address)->textAlignment(), int(Qt::AlignCenter));
        EXPECT_FALSE(editor(c.area)->isVisible());
        // The expected value byte is derived with the same check the page applies to the entry,
        // for example "00A" gives 0x0A.
        const int value = ValidateHexByte(c.entry);
        // Command, address low, address high, value.
        const qsizetype at = tap.ops.indexOf(c.command);
        ASSERT_GE(at, 0);
        EXPECT_EQ(tap.ops.mid(at, 4), QStringList({c.command, "W " + HexByte(c.address), "W 00",
                                                   "W " + HexByte(value)}));
        EXPECT_EQ(tap.ops.contains("SWITCH 1"), c.pulse);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The chip model keeps every written byte, including both EEPROM writes at 0x0F and 0x03.
    EXPECT_EQ(chip().otp[0x11], 0x0A);
    EXPECT_EQ(chip().page4[0x1F], 0x1F);
    EXPECT_EQ(chip().eeprom[0x0F], 0xFF);
    EXPECT_EQ(chip().eeprom[0x03], 0x0A);
}

TEST_F(DataPageEdit, EntriesThatAreNotAHexByteAreRefusedWithoutTouchingTheDevice) {
    // Each entry is refused for its own reason: too large ("100", "1FF"), a sign, a prefix, four
    // digits, a leading space, empty, or a non-hex digit.
    const QString entries[] = {"100", "1FF", "-1", "0x5", "ABCD", " 5", "", "G1"};
    // The EEPROM table is filled with "33" so that a refused entry visibly leaves the cell
    // unchanged.
    fill(MemoryArea::Eeprom, "33");
    for (const QString& entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        messages.Clear();
        clock.ClearWaits();
        edit(MemoryArea::Eeprom, 0x05, entry);
        EXPECT_THAT(messages.texts(), ElementsAre(entry + " is not a valid hex byte"));
        // The click's settle wait, then the entry's.
        EXPECT_THAT(clock.waits(), ElementsAre(0.07, 0.07));
        EXPECT_FALSE(editor(MemoryArea::Eeprom)->isVisible());
        EXPECT_EQ(text(MemoryArea::Eeprom, 0x05), "33");
    }
    // Over all eight refused entries, not one bus operation happened.
    EXPECT_THAT(tap.ops, IsEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DataPageEdit, EscapeAndFocusLossCloseTheEditorWithoutWriting) {
    fill(MemoryArea::Otp, "44");
    clickAddress(MemoryArea::Otp, 0x20);
    type(editor(MemoryArea::Otp), "12");
    key(editor(MemoryArea::Otp), Qt::Key_Escape);
    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());

    clickAddress(MemoryArea::Otp, 0x21);
    type(editor(MemoryArea::Otp), "12");
    // Moving the focus to another widget closes the editor, just as Escape did above.
    button("Command16")->setFocus();
    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());
    // Enter after the editor closed writes nothing: the typed text was dropped.
    key(editor(MemoryArea::Otp), Qt::Key_Return);

    EXPECT_THAT(tap.ops, IsEmpty());
    EXPECT_THAT(messages.shown, IsEmpty());
    EXPECT_EQ(text(MemoryArea::Otp, 0x20), "44");
    EXPECT_EQ(text(MemoryArea::Otp, 0x21), "44");
}

TEST_F(DataPageEdit, FailedWriteKeepsTheCellsText) {
    // An OTP byte already programmed to 0x00 cannot take 0x05: the read-back differs.
    chip().otp[0x11] = 0x00;
    // Both tables start at "33", so a failed write can be seen keeping the old text instead of
    // showing a read-back.
    fill(MemoryArea::Otp, "33");
    fill(MemoryArea::Eeprom, "33");
    edit(MemoryArea::Otp, 0x11, "5");
    EXPECT_THAT(messages.texts(),
                ElementsAre("Data was not programmed correctly to IC. Read all memory to refresh "
                            "data values."));
    EXPECT_EQ(text(MemoryArea::Otp, 0x11), "33");
    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());

    // A spoiled CRC answer to an EEPROM write.
    messages.Clear();
    // The spoiling hook is installed only after the OTP case, so it affects the EEPROM write
    // alone.
    tap.onReadByte = SpoilByteRead(1);
    edit(MemoryArea::Eeprom, 0x05, "3C");
    EXPECT_THAT(messages.texts(),
                ElementsAre("CRC mismatch of Write EEPROM Command, low byte and high byte "
                            "address. Programming may be corrupted"));
    EXPECT_EQ(text(MemoryArea::Eeprom, 0x05), "33");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DataPageEdit, EnterWhileAnotherBusCommandRunsIsRefusedWithABeep) {
    // The click on a cell lands while a "Read EEPROM" waits in its flashes.
    bool clicked = false;
    // The hook runs on every clock wait. It clicks a cell once, at the first 0.01 wait of the
    // running EEPROM read, and the clicked flag stops it from clicking again on later waits.
    clock.onWait = [&] {
        if (!clicked && clock.waits().back() == 0.01) {
            clicked = true;
            clickAddress(MemoryArea::Otp, 0x00);
        }
    };
    button("cmdReadEeprom")->click();
    EXPECT_TRUE(clicked);
    // The click made during the read is refused with exactly one beep: no editor opens and no OTP
    // write command is sent.
    EXPECT_EQ(messages.beeps, 1);
    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());
    EXPECT_EQ(tap.ops.count("W 0F"), 0);
}

}  // namespace
}  // namespace zv::testing

// The DATA page's tables as built, and "Read OTP" / "Read EEPROM" on the emulated device.
#include "hex/Hex.h"
#include "pages/tests/DataPageTestFixture.h"

#include <QHeaderView>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace zv::testing {
namespace {

using ::testing::ElementsAre;

// Each pattern gives every address a byte from 0 to 255 that differs from its neighbours, so a
// byte landing in the wrong cell shows; for example OtpPattern(1) is (37 + 11) & 0xFF = 0x30.
int OtpPattern(int a) {
    return (a * 37 + 11) & 0xFF;
}
int Page4Pattern(int a) {
    return (0xF0 - a * 5) & 0xFF;
}
int EepromPattern(int a) {
    return (a * 16 + 0x0A) & 0xFF;
}

// Checks the page as built: nothing is programmed into the chip and no memory button is clicked.
class DataPageLayout : public DataPageFixture {};

// Controls are found by object name; each button's accessible description must equal that name,
// its accessible name must be set, and every button starts enabled.
TEST_F(DataPageLayout, ControlsCarryTheirNamesAndCaptions) {
    struct Control {
        const char* name;
        const char* caption;
    };
    const Control buttons[] = {
        {"cmdReadMemory", "Read OTP"},      {"cmdWriteMemory", "Write OTP"},
        {"Command16", "Compare w/File"},    {"cmdReadEeprom", "Read EEPROM"},
        {"cmdEepromWrite", "Write EEPROM"}, {"Command19", "Compare w/File"},
    };
    for (const Control& c : buttons) {
        QPushButton* b = button(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), c.caption);
        EXPECT_EQ(b->accessibleDescription(), c.name);
        EXPECT_FALSE(b->accessibleName().isEmpty());
        EXPECT_TRUE(b->isEnabled());
    }
    const Control headings[] = {{"Label8", "General Purpose OTP Memory"},
                                {"Label10", "General Purpose EEPROM Memory"}};
    for (const Control& c : headings) {
        auto* label = find<QLabel>(c.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.caption);
        EXPECT_TRUE(label->font().bold());
    }
    // Both compare result labels and the three cell editors start hidden, and their accessible
    // descriptions also equal their object names.
    for (const char* name : {"lblCompareStatus", "lblEepromCompare"}) {
        auto* label = find<QLabel>(name);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->isVisible()) << name;
        EXPECT_EQ(label->accessibleDescription(), name);
    }
    for (MemoryArea area : {MemoryArea::Otp, MemoryArea::Page4, MemoryArea::Eeprom}) {
        EXPECT_FALSE(editor(area)->isVisible());
        EXPECT_EQ(editor(area)->accessibleDescription(), editor(area)->objectName());
        EXPECT_EQ(table(area)->accessibleDescription(), table(area)->objectName());
    }
}

TEST_F(DataPageLayout, TablesHaveTheirHeadingsLabelsAndMergedPageNumbers) {
    const QStringList nibbles = {"0", "1", "2", "3", "4", "5", "6", "7",
                                 "8", "9", "A", "B", "C", "D", "E", "F"};
    struct Shape {
        MemoryArea area;
        int columns;
        int rows;
        int firstData;
        QStringList pageNumbers;  // column 0, rows 1 on (OTP tables)
    };
    // OTP has a heading row plus 8 rows of 16 bytes (4 pages of 32, two rows each), with a page
    // column and a row-label column before the data; page 4 has a heading plus 2 rows; EEPROM has
    // one data row and only a row-label column, so its data starts at column 1.
    const Shape shapes[] = {
        {MemoryArea::Otp, 18, 9, 2, {"0", "0", "1", "1", "2", "2", "3", "3"}},
        {MemoryArea::Page4, 18, 3, 2, {"4", "4"}},
        {MemoryArea::Eeprom, 17, 2, 1, {}},
    };
    for (const Shape& s : shapes) {
        QTableWidget* t = table(s.area);
        ASSERT_EQ(t->columnCount(), s.columns);
        ASSERT_EQ(t->rowCount(), s.rows);
        for (int n = 0; n < 16; ++n) {
            // Column headings are the 16 hex nibbles, starting at the first data column.
            EXPECT_EQ(t->item(0, s.firstData + n)->text(), nibbles[n]);
        }
        // Shaded headings: row 0 and column 0; data cells and row labels unshaded.
        const QColor shade = t->item(0, 0)->background().color();
        // The shade must be a real brush; otherwise the colour comparisons below would also pass
        // for cells with no background at all.
        EXPECT_NE(t->item(0, 0)->background().style(), Qt::NoBrush);
        for (int c = 0; c < s.columns; ++c) {
            EXPECT_EQ(t->item(0, c)->background().color(), shade);
        }
        for (int r = 1; r < s.rows; ++r) {
            EXPECT_EQ(t->item(r, 0)->background().color(), shade);
            for (int c = 1; c < s.columns; ++c) {
                EXPECT_EQ(t->item(r, c)->background().style(), Qt::NoBrush) << r << "," << c;
            }
        }
        // Every cell centred; data cells empty at start.
        for (int r = 0; r < s.rows; ++r) {
            for (int c = 0; c < s.columns; ++c) {
                EXPECT_EQ(t->item(r, c)->textAlignment(), int(Qt::AlignCenter));
            }
        }
        EXPECT_THAT(texts(s.area), ::testing::Each(QString()));
        // Everything shows without scrolling.
        EXPECT_GE(t->viewport()->width(), t->horizontalHeader()->length());
        EXPECT_GE(t->viewport()->height(), t->verticalHeader()->length());
        // The heading row is drawn taller than the data rows.
        EXPECT_GT(t->rowHeight(0), t->rowHeight(1));
        // The EEPROM table has no page column and its only row label is 0; the checks below apply
        // to the two OTP tables only.
        if (s.area == MemoryArea::Eeprom) {
            EXPECT_EQ(t->item(1, 0)->text(), "0");
            continue;
        }
        EXPECT_EQ(t->item(0, 0)->text(), "Page");
        // Page and row-label columns are about twice as wide as a data column, with 4 pixels of
        // slack.
        EXPECT_GE(t->columnWidth(0), 2 * t->columnWidth(2) - 4);
        EXPECT_GE(t->columnWidth(1), 2 * t->columnWidth(2) - 4);
        for (int r = 1; r < s.rows; ++r) {
            // Row r is labelled r - 1 and shows page (r - 1) / 2 of its table, e.g. OTP row 3
            // shows page 1 and row label 2; both page-4 rows show 4.
            EXPECT_EQ(t->item(r, 0)->text(), s.pageNumbers[r - 1]);
            EXPECT_EQ(t->item(r, 1)->text(), QString::number(r - 1));
            // Odd rows start a page; the merged cell covers that row and the next, so both indexes
            // map to one visual rectangle taller than a single row.
            if (r % 2 == 1) {
                // One merged cell over the page's two rows.
                EXPECT_EQ(t->rowSpan(r, 0), 2);
                const QRect number = t->visualRect(t->model()->index(r, 0));
                EXPECT_GT(number.height(), t->rowHeight(r));
                EXPECT_EQ(t->visualRect(t->model()->index(r + 1, 0)), number);
            }
        }
    }
    // The page fits the 690 x 530 page area.
    EXPECT_LE(page.minimumSizeHint().width(), 690);
    EXPECT_LE(page.minimumSizeHint().height(), 530);
}

// Programs all three memories with different patterns before each test, so any byte read into the
// wrong table or cell shows.
class DataPageRead : public DataPageFixture {
protected:
    void SetUp() override {
        program(MemoryArea::Otp, OtpPattern);
        program(MemoryArea::Page4, Page4Pattern);
        program(MemoryArea::Eeprom, EepromPattern);
    }
};

TEST_F(DataPageRead, ReadOtpShowsEveryByteAndLeavesTheEepromTableAlone) {
    // The EEPROM table is filled with a marker that is not a hex byte; it must survive an OTP read
    // untouched.
    fill(MemoryArea::Eeprom, "zz");
    button("cmdReadMemory")->click();

    EXPECT_TRUE(messages.shown.empty());
    // 128 OTP bytes, then the 32 page-4 bytes in their own table.
    EXPECT_EQ(texts(MemoryArea::Otp), hexTexts(128, OtpPattern));
    EXPECT_EQ(texts(MemoryArea::Page4), hexTexts(32, Page4Pattern));
    EXPECT_THAT(texts(MemoryArea::Eeprom), ::testing::Each(QString("zz")));
    // 0x2F: page 1, row label 2, column heading F.
    QTableWidget* t = table(MemoryArea::Otp);
    // 0x2F sits in table row 0x2F / 16 + 1 = 3 and column 2 + 0xF = 17, because the page and
    // row-label columns come before the data.
    EXPECT_EQ(t->item(3, 17)->text(), HexByte(OtpPattern(0x2F)));
    EXPECT_EQ(t->item(3, 0)->text(), "1");
    EXPECT_EQ(t->item(3, 1)->text(), "2");
    EXPECT_EQ(t->item(0, 17)->text(), "F");
    // Each shown byte flashed for 0.01 s.
    EXPECT_EQ(std::count(clock.waits().begin(), clock.waits().end(), 0.01), 160);
    // Page numbers back to normal; no cell left yellow.
    for (MemoryArea area : {MemoryArea::Otp, MemoryArea::Page4}) {
        QTableWidget* tt = table(area);
        // Only odd rows hold a page-number cell, since each one spans two rows.
        for (int r = 1; r < tt->rowCount(); r += 2) {
            EXPECT_FALSE(tt->item(r, 0)->font().bold());
            EXPECT_FALSE(tt->item(r, 0)->data(Qt::ForegroundRole).isValid());
        }
        for (int a = 0; a < TableBytes(area); ++a) {
            EXPECT_EQ(cell(area, a)->background().style(), Qt::NoBrush);
            EXPECT_EQ(cell(area, a)->textAlignment(), int(Qt::AlignCenter));
        }
    }
    // One addressed read, three continuations, then page 4.
    EXPECT_EQ(tap.ops.first(), "RESET");
    EXPECT_EQ(tap.ops.count("W C3"), 1);
    EXPECT_EQ(tap.ops.count("W FA"), 1);
}

// Samples the window during each flash and requires flash n to mark byte n and its page alone,
// with the buttons off and the wait cursor shown.
TEST_F(DataPageRead, DuringTheReadThePageBeingReadIsMarkedAndTheButtonsAreOff) {
    // What the window shows while the run waits in each 0.01 s flash.
    struct Seen {
        int page = -1;           // page whose number cell is bold red
        int yellow = -1;         // the one yellow data cell (OTP address; page 4 from 0x80)
        bool buttonsOff = true;  // all four memory buttons disabled
        bool busy = false;
    };
    std::vector<Seen> seen;
    clock.onWait = [&] {
        // Only the 0.01 s flashes are sampled; bus waits have other lengths.
        if (clock.waits().back() != 0.01) {
            return;
        }
        Seen s;
        int bold = 0;
        // Pages 0 to 3 have their number cell in OTP row 2p + 1; page 4's is in row 1 of its own
        // table.
        for (int p = 0; p < 5; ++p) {
            QTableWidgetItem* number = p < 4 ? table(MemoryArea::Otp)->item(2 * p + 1, 0)
                                             : table(MemoryArea::Page4)->item(1, 0);
            if (number->font().bold() && number->foreground().color() == QColor(255, 0, 0)) {
                s.page = p;
                ++bold;
            }
        }
        // Page-4 cells are shifted by 128 so the 160 flashes count through one address range;
        // page-4 byte 12 becomes 140.
        std::vector<int> yellow = YellowCells(*table(MemoryArea::Otp));
        for (int a : YellowCells(*table(MemoryArea::Page4))) {
            yellow.push_back(128 + a);
        }
        if (yellow.size() == 1) {
            s.yellow = yellow.front();
        }
        // More than one marked page, or anything other than exactly one yellow cell, sets both
        // fields to -2, which matches no expected value.
        if (bold != 1 || yellow.size() != 1) {
            s.page = s.yellow = -2;
        }
        for (const char* b :
             {"cmdReadMemory", "cmdWriteMemory", "cmdReadEeprom", "cmdEepromWrite"}) {
            s.buttonsOff = s.buttonsOff && !button(b)->isEnabled();
        }
        s.busy = QApplication::overrideCursor() != nullptr &&
                 QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        seen.push_back(s);
    };
    button("cmdReadMemory")->click();

    ASSERT_EQ(seen.size(), 160u);
    for (int a = 0; a < 160; ++a) {
        EXPECT_EQ(seen[a].yellow, a);
        // a / 32 gives the page, so flash 140 must mark page 4.
        EXPECT_EQ(seen[a].page, a / 32);
        EXPECT_TRUE(seen[a].buttonsOff);
        EXPECT_TRUE(seen[a].busy);
    }
    // Once the run ends, the override cursor is gone and the buttons are enabled again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(button("cmdReadMemory")->isEnabled());
    EXPECT_TRUE(button("cmdEepromWrite")->isEnabled());
}

// The EEPROM has a single data row, so flash n must light only address n, in order 0 to 15.
TEST_F(DataPageRead, ReadEepromFillsOnlyRowOneOfItsTable) {
    fill(MemoryArea::Otp, "aa");
    fill(MemoryArea::Page4, "bb");
    std::vector<int> yellowDuringFlash;
    clock.onWait = [&] {
        if (clock.waits().back() == 0.01) {
            for (int a : YellowCells(*table(MemoryArea::Eeprom))) {
                yellowDuringFlash.push_back(a);
            }
        }
    };
    button("cmdReadEeprom")->click();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(texts(MemoryArea::Eeprom), hexTexts(16, EepromPattern));
    // The last EEPROM byte is in column 1 + 15 = 16, after the single row-label column.
    EXPECT_EQ(table(MemoryArea::Eeprom)->item(1, 16)->text(), HexByte(EepromPattern(15)));
    EXPECT_EQ(table(MemoryArea::Eeprom)->item(1, 0)->text(), "0");
    EXPECT_THAT(texts(MemoryArea::Otp), ::testing::Each(QString("aa")));
    EXPECT_THAT(texts(MemoryArea::Page4), ::testing::Each(QString("bb")));
    std::vector<int> expected(16);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(yellowDuringFlash, expected);
    EXPECT_EQ(tap.ops.count("W E0"), 1);
}

// The flashes keep deadlines counted from the first: a wake-up 4 ms late makes the next flash
// 4 ms shorter, and the waits before the read (bus waits) stay whole.
TEST_F(DataPageRead, ALateFlashIsMadeUpByTheNextOne) {
    bool late = false;
    // On the first flash only, the callback pushes the virtual clock 4 ms past that flash's
    // deadline.
    clock.onWait = [&] {
        if (!late && clock.waits().back() == 0.01) {
            late = true;
            clock.Advance(0.004);
        }
    };
    button("cmdReadEeprom")->click();
    // The last 16 waits are the flashes: the first one ends at t0 + 0.014, so the second waits
    // only until its deadline at t0 + 0.02, which is 0.006 s.
    std::vector<double> flashes(clock.waits().end() - 16, clock.waits().end());
    ASSERT_EQ(flashes.size(), 16u);
    EXPECT_EQ(flashes[0], 0.01);
    EXPECT_NEAR(flashes[1], 0.006, 1e-12);
    for (std::size_t i = 2; i < flashes.size(); ++i) {
        EXPECT_EQ(flashes[i], 0.01) << i;
    }
    EXPECT_THAT(std::vector<double>(clock.waits().begin(), clock.waits().end() - 16),
                ::testing::Each(0.07));
}

TEST_F(DataPageRead, DataCrcMismatchOnPage2ShowsTheBytesReceivedAndGoesOn) {
    // Byte reads: 1 frame CRC, then 33 per page (32 data, 1 CRC); page 2's first byte is the 68th.
    tap.onReadByte = SpoilByteRead(68);
    button("cmdReadMemory")->click();

    EXPECT_THAT(messages.texts(), ElementsAre("CRC did not match for read Page data CRC."));
    QStringList expected = hexTexts(128, OtpPattern);
    // Only address 0x40, the first byte of page 2, shows the spoiled value with bit 0 flipped;
    // pages 3 and 4 are still read normally.
    expected[0x40] = HexByte(OtpPattern(0x40) ^ 0x01);
    EXPECT_EQ(texts(MemoryArea::Otp), expected);
    EXPECT_EQ(texts(MemoryArea::Page4), hexTexts(32, Page4Pattern));
    EXPECT_TRUE(button("cmdReadMemory")->isEnabled());
}

// A bad frame CRC ends the whole run: the failing page and every later one keep the marker, while
// earlier pages keep the values already read.
TEST_F(DataPageRead, FrameCrcMismatchEndsTheRunAndLeavesThatPageOnUnchanged) {
    struct Case {
        const char* what;
        const char* buttonName;
        int spoiledRead;
        int otpPagesRead;  // pages 0..3 shown before the run ended
        bool page4Read;
        const char* message;
    };
    // Read numbers: the page-0 frame CRC is read 1; the page-4 frame CRC is read 1 + 4 * 33 + 1 =
    // 134, after four pages of 32 data bytes and one CRC each.
    const Case cases[] = {
        {"page 0 frame", "cmdReadMemory", 1, 0, false,
         "CRC did not match for Read Memory/Page CRC Command and Address."},
        {"page 4 frame", "cmdReadMemory", 1 + 4 * 33 + 1, 4, false,
         "CRC did not match for Read Page 4 Command and Address."},
        {"EEPROM frame", "cmdReadEeprom", 1, 0, false,
         "CRC did not match for Read EEPROM Command and Address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from marker-filled tables, no messages and an empty operation log,
        // because one fixture serves all the cases.
        fill(MemoryArea::Otp, "--");
        fill(MemoryArea::Page4, "--");
        fill(MemoryArea::Eeprom, "--");
        messages.Clear();
        tap.ops.clear();
        tap.onReadByte = SpoilByteRead(c.spoiledRead);
        button(c.buttonName)->click();

        EXPECT_THAT(messages.texts(), ElementsAre(c.message));
        QStringList otp(128, "--");
        for (int a = 0; a < 32 * c.otpPagesRead; ++a) {
            otp[a] = HexByte(OtpPattern(a));
        }
        EXPECT_EQ(texts(MemoryArea::Otp), otp);
        EXPECT_THAT(texts(MemoryArea::Page4), ::testing::Each(QString("--")));
        EXPECT_THAT(texts(MemoryArea::Eeprom), ::testing::Each(QString("--")));
        // Nothing is read after the bad frame CRC.
        EXPECT_TRUE(tap.ops.last().startsWith("R "));
        // The number of reads equals the number of the spoiled read, so the spoiled read was the
        // last one.
        EXPECT_EQ(tap.ops.filter(QRegularExpression("^R ")).size(), c.spoiledRead);
        EXPECT_TRUE(button("cmdReadMemory")->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Page-number cells are back to normal.
        EXPECT_FALSE(table(MemoryArea::Page4)->item(1, 0)->font().bold());
        EXPECT_FALSE(table(MemoryArea::Otp)->item(1, 0)->font().bold());
    }
}

// The typed digit is never committed: the read closes the editor, sends no OTP write block, and
// the cell then shows the chip's byte.
TEST_F(DataPageRead, ReadingWhileACellIsEditedClosesTheEditorWithoutWriting) {
    clickAddress(MemoryArea::Otp, 0x11);
    ASSERT_TRUE(editor(MemoryArea::Otp)->isVisible());
    type(editor(MemoryArea::Otp), "5");
    tap.ops.clear();
    button("cmdReadMemory")->click();

    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());
    // W 0F starts the OTP write block in the write tests' logs.
    EXPECT_EQ(tap.ops.count("W 0F"), 0);
    EXPECT_EQ(chip().otp[0x11], OtpPattern(0x11));
    EXPECT_EQ(text(MemoryArea::Otp, 0x11), HexByte(OtpPattern(0x11)));
}

// The 40th byte read falls inside page 1 (reads 35 to 67), so page 1's number cell in row 3 is
// marked when the adapter throws; the cursor, buttons and marks must still be restored, and the
// error shown once.
TEST_F(DataPageRead, AdapterFailureMidReadRestoresPointerButtonsAndMarks) {
    int reads = 0;
    tap.onReadByte = [&](const QStringList&, int value) {
        if (++reads == 40) {
            throw AdapterError("port gone");
        }
        return value;
    };
    button("cmdReadMemory")->click();

    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains("port gone"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (const char* b : {"cmdReadMemory", "cmdWriteMemory", "cmdReadEeprom", "cmdEepromWrite"}) {
        EXPECT_TRUE(button(b)->isEnabled()) << b;
    }
    EXPECT_FALSE(table(MemoryArea::Otp)->item(3, 0)->font().bold());
    EXPECT_FALSE(table(MemoryArea::Otp)->item(3, 0)->data(Qt::ForegroundRole).isValid());
    for (int a = 0; a < 128; ++a) {
        EXPECT_EQ(cell(MemoryArea::Otp, a)->background().style(), Qt::NoBrush);
    }
}

}  // namespace
}  // namespace zv::testing

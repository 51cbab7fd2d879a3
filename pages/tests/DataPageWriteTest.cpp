// "Write OTP" and "Write EEPROM": whole tables written byte by byte, the moving mark, the stop at
// the first failure, and the refusal of a table that holds a cell that is not a hex byte.
#include "pages/tests/DataPageTestFixture.h"

#include <algorithm>

namespace zv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These patterns differ from the read tests' patterns; each file keeps its own in an unnamed
// namespace.
int OtpPattern(int a) {
    return (a * 29 + 7) & 0xFF;
}
int Page4Pattern(int a) {
    return (a * 3 + 0x40) & 0xFF;
}

// The data bytes of the block that starts with the command (after the two address bytes),
// in the order sent.
std::vector<int> BlockData(const QStringList& ops, const QString& command) {
    std::vector<int> out;
    // Only the first occurrence of the command is used; if the command is missing, the result is
    // empty.
    qsizetype i = ops.indexOf(command);
    if (i < 0) {
        return out;
    }
    i += 3;  // command, address low, address high
    // Reads are skipped and the block ends at the next RESET; for example W 0F, W 00, W 00, W 12,
    // R 34, RESET gives {0x12}.
    for (; i < ops.size() && ops[i] != "RESET"; ++i) {
        if (ops[i].startsWith("W ")) {
            out.push_back(ops[i].mid(2).toInt(nullptr, 16));
        }
    }
    return out;
}

std::vector<int> Values(int count, int (*pattern)(int)) {
    std::vector<int> out;
    for (int a = 0; a < count; ++a) {
        out.push_back(pattern(a));
    }
    return out;
}

class DataPageWrite : public DataPageFixture {
protected:
    bool buttonsEnabled() {
        for (const char* b :
             {"cmdReadMemory", "cmdWriteMemory", "cmdReadEeprom", "cmdEepromWrite"}) {
            if (!button(b)->isEnabled()) {
                return false;
            }
        }
        return true;
    }
    // A cell counts as marked if it is yellow or has any background brush at all.
    bool anyCellMarked() {
        for (MemoryArea area : {MemoryArea::Otp, MemoryArea::Page4, MemoryArea::Eeprom}) {
            if (!YellowCells(*table(area)).empty()) {
                return true;
            }
            for (int a = 0; a < TableBytes(area); ++a) {
                if (cell(area, a)->background().style() != Qt::NoBrush) {
                    return true;
                }
            }
        }
        return false;
    }
};

// Reading first puts the chip's bytes into the tables, so the write must send exactly those 160
// bytes and leave the texts unchanged.
TEST_F(DataPageWrite, WriteOtpAfterAReadSendsAll160BytesAgain) {
    program(MemoryArea::Otp, OtpPattern);
    program(MemoryArea::Page4, Page4Pattern);
    button("cmdReadMemory")->click();
    ASSERT_THAT(messages.shown, IsEmpty());
    const QStringList before = texts(MemoryArea::Otp) + texts(MemoryArea::Page4);
    tap.ops.clear();

    button("cmdWriteMemory")->click();

    EXPECT_THAT(messages.shown, IsEmpty());
    EXPECT_EQ(BlockData(tap.ops, "W 0F"), Values(128, OtpPattern));
    EXPECT_EQ(BlockData(tap.ops, "W AF"), Values(32, Page4Pattern));
    // Cells as they were, none left yellow; pointer and buttons back.
    EXPECT_EQ(texts(MemoryArea::Otp) + texts(MemoryArea::Page4), before);
    EXPECT_FALSE(anyCellMarked());
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Progress from 0 of 160 to 160 of 160, never backwards, then finished once.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, 160));
    EXPECT_EQ(progress.back(), std::make_pair(160, 160));
    int last = 0;
    for (const auto& [done, total] : progress) {
        EXPECT_GE(done, last);
        EXPECT_EQ(total, 160);
        last = done;
    }
    EXPECT_EQ(progressFinished, 1);
}

TEST_F(DataPageWrite, TheMovingMarkLightsEachByteFromAddress1DuringItsWrite) {
    // The EEPROM table gets A0 to AF without ever being read, and every wait of the run is
    // sampled.
    fill(MemoryArea::Eeprom, hexTexts(16, [](int a) { return 0xA0 + a; }));
    // Which cells are yellow, and the buttons' state, in each 0.3 s wait after a later byte.
    std::vector<std::vector<int>> yellowInLaterWaits;
    bool everMarked0 = false;
    bool buttonsOffThroughout = true;
    clock.onWait = [&] {
        const std::vector<int> yellow = YellowCells(*table(MemoryArea::Eeprom));
        everMarked0 = everMarked0 || (!yellow.empty() && yellow.front() == 0);
        buttonsOffThroughout = buttonsOffThroughout && !buttonsEnabled();
        // A 0.3 s wait follows each byte after the first, so 15 samples are expected, and sample n
        // - 1 must show only cell n yellow.
        if (clock.waits().back() == 0.3) {
            yellowInLaterWaits.push_back(yellow);
        }
    };
    button("cmdEepromWrite")->click();

    EXPECT_THAT(messages.shown, IsEmpty());
    ASSERT_EQ(yellowInLaterWaits.size(), 15u);
    for (int n = 1; n < 16; ++n) {
        EXPECT_THAT(yellowInLaterWaits[n - 1], ElementsAre(n));
    }
    // Address 0 is never marked, at any wait.
    EXPECT_FALSE(everMarked0);
    EXPECT_TRUE(buttonsOffThroughout);
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_FALSE(anyCellMarked());
    for (int a = 0; a < 16; ++a) {
        EXPECT_EQ(chip().eeprom[a], 0xA0 + a);
    }
}

TEST_F(DataPageWrite, ReadBackFailureAt05StopsTheRunBeforePage4) {
    // Only OTP 0x05 is already 0x00 on the chip, so writing 0x12 there fails its read-back; bytes
    // 0 to 5 are sent, the rest of the OTP stays 0xFF, and page 4 is never started.
    chip().otp[0x05] = 0x00;  // programmed before: it cannot take 0x12
    fill(MemoryArea::Otp, "00");
    cell(MemoryArea::Otp, 0x05)->setText("12");
    fill(MemoryArea::Page4, "00");

    button("cmdWriteMemory")->click();

    EXPECT_THAT(messages.texts(),
                ElementsAre("Address 0x05 did not program correctly. Programming at addresses "
                            "after 0x05 has been canceled."));
    EXPECT_EQ(BlockData(tap.ops, "W 0F"), std::vector<int>({0, 0, 0, 0, 0, 0x12}));
    EXPECT_EQ(tap.ops.count("W AF"), 0);
    for (int a = 0; a < 5; ++a) {
        EXPECT_EQ(chip().otp[a], 0x00);
    }
    for (int a = 6; a < 128; ++a) {
        EXPECT_EQ(chip().otp[a], 0xFF);
    }
    EXPECT_EQ(chip().page4[0], 0xFF);
    // The cell keeps the requested 12, not the chip's byte.
    EXPECT_EQ(text(MemoryArea::Otp, 0x05), "12");
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_FALSE(anyCellMarked());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(progressFinished, 1);
}

TEST_F(DataPageWrite, CrcFailureAtPage4Address00AfterACompletePages0To3Block) {
    fill(MemoryArea::Otp, hexTexts(128, OtpPattern));
    fill(MemoryArea::Page4, hexTexts(32, Page4Pattern));
    // Spoil the CRC answer to the page-4 frame: the read right after AF 00 00 d0.
    tap.onReadByte = [](const QStringList& ops, int value) {
        // ops[size - 4] is W AF only when the three bytes after it have been sent and this read
        // comes next, so just that answer has bit 0 flipped.
        return ops.size() >= 4 && ops[ops.size() - 4] == "W AF" ? value ^ 0x01 : value;
    };

    button("cmdWriteMemory")->click();

    EXPECT_THAT(messages.texts(),
                ElementsAre("Incorrect data may have been programmed to address 0x00 of Page 4."));
    for (int a = 0; a < 128; ++a) {
        EXPECT_EQ(chip().otp[a], OtpPattern(a)) << a;
    }
    // Pages 0 to 3 are fully written, while page 4 stays unprogrammed.
    EXPECT_THAT(chip().page4, ::testing::Each(0xFF));
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_FALSE(anyCellMarked());
}

// Each bad cell must stop the run before any bus operation, wait or progress signal; the message
// names the cell's address, adding Page 4 for that table.
TEST_F(DataPageWrite, TableWithACellThatIsNotAHexByteIsRefusedBeforeAnyBusTraffic) {
    struct Case {
        const char* what;
        const char* buttonName;
        MemoryArea area;
        int address;
        QString text;
        QString message;
        // An empty otpFill leaves every OTP cell empty, as in a table that was never read; the
        // message then names 0x00.
        QString otpFill = "FF";  // the other cells of the OTP table
    };
    const Case cases[] = {
        {"table never read", "cmdWriteMemory", MemoryArea::Otp, 0x00, "",
         "The cell of address 0x00 does not hold a valid hex byte (\"\"). Nothing was written.",
         ""},
        {"G1 in OTP", "cmdWriteMemory", MemoryArea::Otp, 0x05, "G1",
         "The cell of address 0x05 does not hold a valid hex byte (\"G1\"). Nothing was written."},
        {"empty page-4 cell", "cmdWriteMemory", MemoryArea::Page4, 0x1F, "",
         "The cell of address 0x1F of Page 4 does not hold a valid hex byte (\"\"). Nothing was "
         "written."},
        {"three digits above FF", "cmdEepromWrite", MemoryArea::Eeprom, 0x03, "100",
         "The cell of address 0x03 does not hold a valid hex byte (\"100\"). Nothing was "
         "written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(MemoryArea::Otp, c.otpFill);
        fill(MemoryArea::Page4, "FF");
        fill(MemoryArea::Eeprom, "FF");
        cell(c.area, c.address)->setText(c.text);
        messages.Clear();
        // Waits are cleared for each case, but the operation log and progress are not, so traffic
        // in one case would also fail every later case.
        clock.ClearWaits();

        button(c.buttonName)->click();

        EXPECT_THAT(messages.texts(), ElementsAre(c.message));
        EXPECT_THAT(tap.ops, IsEmpty());
        EXPECT_THAT(clock.waits(), IsEmpty());
        EXPECT_TRUE(progress.empty());
        EXPECT_EQ(progressFinished, 0);
        EXPECT_TRUE(buttonsEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// While the EEPROM write sits in its first 0.3 s wait, a click on an OTP cell must beep once and
// open no editor, and the run still writes 0x11 to every EEPROM byte.
TEST_F(DataPageWrite, ASecondRunCannotStartWhileAWriteWaits) {
    fill(MemoryArea::Eeprom, "11");
    bool tried = false;
    clock.onWait = [&] {
        if (!tried && clock.waits().back() == 0.3) {
            tried = true;
            // The buttons are disabled; a cell editor's Enter must be refused as well.
            clickAddress(MemoryArea::Otp, 0x00);
        }
    };
    button("cmdEepromWrite")->click();
    EXPECT_TRUE(tried);
    EXPECT_EQ(messages.beeps, 1);
    EXPECT_FALSE(editor(MemoryArea::Otp)->isVisible());
    EXPECT_THAT(chip().eeprom, ::testing::Each(0x11));
}

}  // namespace
}  // namespace zv::testing

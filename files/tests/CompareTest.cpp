/*
 * Checks how tables loaded from OTP and EEPROM files are compared with the file. CompareOtp and
 * CompareEeprom turn two sets of tables into a list of (area, address) differences.
 * CompareQuestion turns one difference into the question put to the user. ResolveComparison asks
 * those questions through a callback and returns the verdict. Tables are either loaded from files
 * written into a temporary folder or built in memory with Filled, so each test controls exactly
 * which cells differ.
 */
#include "files/Compare.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zv {
namespace {

using Differences = std::vector<CompareDifference>;

// Builds a full table of N cells that all hold the same text, so a test can start from a complete
// table without reading a file.
template <std::size_t N>
std::array<QString, N> Filled(const QString& text) {
    std::array<QString, N> cells;
    cells.fill(text);
    return cells;
}

// The file mixes lower case, a trailing comment, padded blanks, a value longer than a cell is read
// and an empty key. Whatever the loader keeps of each, two loads of the same file must agree cell
// for cell.
TEST(Compare, SameFilePassesWhateverItHolds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.otp");
    ASSERT_TRUE(zv::testing::WriteFile(path, "[Page0_3]\r\n0=0a\r\n1=0A ; note\r\n2=  zz  \r\n7F=" +
                                                 QByteArray(70, 'x') + "\r\n[Page4]\r\n1F=\r\n"));
    const OtpFileLoad loaded = LoadOtpFile(path);
    ASSERT_FALSE(loaded.error);
    // The page's tables after "Open OTP File" hold exactly what was read.
    const OtpFileLoad again = LoadOtpFile(path);
    EXPECT_EQ(CompareOtp(loaded.data, again.data), Differences{});
}

TEST(Compare, TextsAreComparedExactly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cmp.eep");
    ASSERT_TRUE(
        zv::testing::WriteFile(path, "[EEPROM Data]\r\n0=0a\r\n1=0A ; note\r\n2=0A\r\n3=\r\n"));
    const EepromFileLoad fromFile = LoadEepromFile(path);
    ASSERT_FALSE(fromFile.error);

    // Each case changes one cell of a copy of the loaded tables and says whether that address must
    // be reported. Cells compare as exact text: case and inner blanks count, while the file's ";
    // note" is already gone after loading. A key missing from the file reads as empty.
    const struct {
        const char* name;
        int address;
        QString cell;
        bool differs;
    } cases[] = {
        {"0A against 0a", 0, "0A", true},
        {"0a against 0a", 0, "0a", false},
        {"0A against '0A ; note'", 1, "0A", false},
        {"0A against 0A with a blank", 2, "0A ", true},
        {"empty against an empty value", 3, "", false},
        {"empty against a missing key", 4, "", false},
        {"FF against a missing key", 4, "FF", true},
        {"empty against 0A", 2, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy each round, so at most the one changed cell can differ.
        EepromFileData tables = fromFile.data;
        tables.eeprom[c.address] = c.cell;
        const Differences expected =
            c.differs ? Differences{{CompareArea::Eeprom, c.address}} : Differences{};
        EXPECT_EQ(CompareEeprom(tables, fromFile.data), expected);
    }
}

// Cells are changed out of order, yet the differences come back with all of Pages 0-3 before Page
// 4 and each area in rising address order.
TEST(Compare, OrderPagesThenPage4) {
    OtpFileData file;
    file.page0_3 = Filled<kOtpBlockCells>("FF");
    file.page4 = Filled<kPage4Cells>("FF");
    OtpFileData tables = file;
    tables.page4[0x1F] = "FE";
    tables.page4[0x00] = "FE";
    tables.page0_3[0x7F] = "FE";
    tables.page0_3[0x10] = "FE";
    EXPECT_EQ(CompareOtp(tables, file), (Differences{{CompareArea::Pages0To3, 0x10},
                                                     {CompareArea::Pages0To3, 0x7F},
                                                     {CompareArea::Page4, 0x00},
                                                     {CompareArea::Page4, 0x1F}}));

    // Tables never read, against a complete file: the first question is about address 00.
    const Differences fromEmpty = CompareOtp(OtpFileData{}, file);
    // Every cell differs: 128 in Pages 0-3 plus 32 in Page 4 gives 160.
    ASSERT_EQ(fromEmpty.size(), 160u);
    EXPECT_EQ(CompareQuestion(fromEmpty.front()),
              "Data in address 0x00 of Pages 0-3 does not match with file. Do you wish to "
              "continue comparison?");
}

// The address is written as 0x with two upper-case hex digits, followed by the area's name, in an
// otherwise fixed sentence.
TEST(Compare, QuestionTexts) {
    const struct {
        CompareDifference difference;
        const char* text;
    } cases[] = {
        {{CompareArea::Pages0To3, 0x7F},
         "Data in address 0x7F of Pages 0-3 does not match with file. Do you wish to continue "
         "comparison?"},
        {{CompareArea::Page4, 0x1F},
         "Data in address 0x1F of Page 4 does not match with file. Do you wish to continue "
         "comparison?"},
        {{CompareArea::Eeprom, 0x0A},
         "Data in address 0x0A of EEPROM does not match with file. Do you wish to continue "
         "comparison?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareQuestion(c.difference), c.text);
    }
}

// Only page 4 cell 0x1F differs, so exactly one question is asked. Answering it with yes still
// leaves the comparison failed.
TEST(Compare, PageFourOnlyDifferenceNamesItsAddress) {
    OtpFileData file;
    file.page0_3 = Filled<kOtpBlockCells>("00");
    file.page4 = Filled<kPage4Cells>("00");
    OtpFileData tables = file;
    tables.page4[0x1F] = "01";
    QStringList asked;
    const bool passed = ResolveComparison(CompareOtp(tables, file), [&](const QString& q) {
        asked << q;
        return true;
    });
    EXPECT_FALSE(passed);
    EXPECT_EQ(asked, QStringList{"Data in address 0x1F of Page 4 does not match with file. Do you "
                                 "wish to continue comparison?"});
}

// The verdict is pass only when there is nothing to ask. Yes moves on to the next difference, and
// no ends the questions after the first.
TEST(Compare, AnswersDecideTheVerdict) {
    const Differences three{
        {CompareArea::Pages0To3, 1}, {CompareArea::Pages0To3, 2}, {CompareArea::Page4, 3}};
    int asked = 0;
    const auto yes = [&](const QString&) {
        ++asked;
        return true;
    };
    const auto no = [&](const QString&) {
        ++asked;
        return false;
    };

    EXPECT_TRUE(ResolveComparison({}, yes));
    EXPECT_EQ(asked, 0);

    EXPECT_FALSE(ResolveComparison(three, yes));  // Yes to all still fails
    EXPECT_EQ(asked, 3);

    asked = 0;
    EXPECT_FALSE(ResolveComparison(three, no));  // No stops at once
    EXPECT_EQ(asked, 1);

    // The fixed verdict texts shown after a comparison.
    EXPECT_EQ(kPassedComparison, "Passed Comparison Test");
    EXPECT_EQ(kFailedComparison, "Failed Comparison Test");
}

}  // namespace
}  // namespace zv

// Cell <-> address mapping of the three DATA tables and the bulk-write table check, without
// widgets.
#include "pages/CellAddress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

struct MappingCase {
    MemoryArea area;
    int address;
    CellPos cell;
};

std::string MappingCaseName(const ::testing::TestParamInfo<MappingCase>& info) {
    static constexpr const char* kTables[] = {"gEprom", "gEprom2", "gEeprom"};
    return std::string(kTables[static_cast<int>(info.param.area)]) + "_" +
           std::to_string(info.param.address);
}

class DataPageCellMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(DataPageCellMapping, AddressAndCellMapBothWays) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(CellOfAddress(c.area, c.address), c.cell);
    EXPECT_EQ(AddressOfCell(c.area, c.cell.row, c.cell.column), c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DataPageCellMapping,
    ::testing::Values(
        // gEprom: 16 per row from column 2; each page fills two rows.
        MappingCase{MemoryArea::Otp, 0x00, {1, 2}}, MappingCase{MemoryArea::Otp, 0x0F, {1, 17}},
        MappingCase{MemoryArea::Otp, 0x11, {2, 3}},
        // page 1, row label 2, column heading F
        MappingCase{MemoryArea::Otp, 0x2F, {3, 17}}, MappingCase{MemoryArea::Otp, 0x40, {5, 2}},
        MappingCase{MemoryArea::Otp, 0x7F, {8, 17}},
        // gEprom2: page 4's own addresses, same layout.
        MappingCase{MemoryArea::Page4, 0x00, {1, 2}}, MappingCase{MemoryArea::Page4, 0x10, {2, 2}},
        MappingCase{MemoryArea::Page4, 0x1F, {2, 17}},
        // gEeprom: one row from column 1.
        MappingCase{MemoryArea::Eeprom, 0x00, {1, 1}},
        MappingCase{MemoryArea::Eeprom, 0x0F, {1, 16}}),
    MappingCaseName);

TEST(DataPageCellMapping, HeadingsLabelsAndOutsideCellsHaveNoAddress) {
    struct Case {
        MemoryArea area;
        int row;
        int column;
    };
    const Case cases[] = {
        {MemoryArea::Otp, 0, 0},      // "Page"
        {MemoryArea::Otp, 0, 1},      // nibble picture
        {MemoryArea::Otp, 0, 5},      // column heading
        {MemoryArea::Otp, 3, 0},      // page number
        {MemoryArea::Otp, 3, 1},      // row label
        {MemoryArea::Otp, 9, 2},      // below the table
        {MemoryArea::Otp, 1, 18},     // right of the table
        {MemoryArea::Page4, 2, 1},    // row label
        {MemoryArea::Page4, 3, 2},    // page 4 has two rows only
        {MemoryArea::Eeprom, 0, 1},   // column heading
        {MemoryArea::Eeprom, 1, 0},   // row heading
        {MemoryArea::Eeprom, 2, 1},   // one data row only
        {MemoryArea::Eeprom, 1, 17},  // right of the table
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(AddressOfCell(c.area, c.row, c.column).has_value())
            << "row " << c.row << " column " << c.column;
    }
}

TEST(DataPageCellMapping, EveryAddressHasItsOwnCell) {
    for (MemoryArea area : {MemoryArea::Otp, MemoryArea::Page4, MemoryArea::Eeprom}) {
        for (int address = 0; address < TableBytes(area); ++address) {
            const CellPos cell = CellOfAddress(area, address);
            ASSERT_LT(cell.row, TableRows(area));
            ASSERT_LT(cell.column, TableColumns(area));
            EXPECT_EQ(AddressOfCell(area, cell.row, cell.column), address);
        }
    }
    EXPECT_EQ(TableColumns(MemoryArea::Otp), 18);
    EXPECT_EQ(TableRows(MemoryArea::Otp), 9);
    EXPECT_EQ(TableColumns(MemoryArea::Page4), 18);
    EXPECT_EQ(TableRows(MemoryArea::Page4), 3);
    EXPECT_EQ(TableColumns(MemoryArea::Eeprom), 17);
    EXPECT_EQ(TableRows(MemoryArea::Eeprom), 2);
}

TEST(DataPageBlockValues, ValidTableGivesEveryValueInAddressOrder) {
    const BlockValues v = ValuesOfTexts({"00", "a", "0FF", "7f"});
    EXPECT_FALSE(v.invalid.has_value());
    EXPECT_THAT(v.values, ::testing::ElementsAre(0x00, 0x0A, 0xFF, 0x7F));
}

TEST(DataPageBlockValues, FirstCellThatIsNotAHexByteIsNamed) {
    struct Case {
        QStringList texts;
        int address;
    };
    // Read as a plain hex number these would give 0, 0x31 and 0x100.
    const Case cases[] = {
        {{"00", "", "G1"}, 1},
        {{"00", "11", "1G"}, 2},
        {{"100"}, 0},
        {{"00", "01", "02", "03", "04", "0x5"}, 5},
    };
    for (const Case& c : cases) {
        const BlockValues v = ValuesOfTexts(c.texts);
        ASSERT_TRUE(v.invalid.has_value());
        EXPECT_EQ(v.invalid->address, c.address);
        EXPECT_EQ(v.invalid->text, c.texts[c.address]);
        EXPECT_TRUE(v.values.empty());
    }
}

TEST(DataPageBlockValues, RefusalMessageNamesAddressAndText) {
    EXPECT_EQ(InvalidCellMessage(MemoryArea::Otp, {0x05, "G1"}),
              "The cell of address 0x05 does not hold a valid hex byte (\"G1\"). Nothing was "
              "written.");
    EXPECT_EQ(InvalidCellMessage(MemoryArea::Page4, {0x1F, ""}),
              "The cell of address 0x1F of Page 4 does not hold a valid hex byte (\"\"). Nothing "
              "was written.");
    // A text with a percent sign is shown as it stands.
    EXPECT_EQ(InvalidCellMessage(MemoryArea::Eeprom, {0x0A, "%1"}),
              "The cell of address 0x0A does not hold a valid hex byte (\"%1\"). Nothing was "
              "written.");
}

}  // namespace
}  // namespace zv

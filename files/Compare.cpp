/*
 * Finds the addresses where a table's cell texts differ from a data file's, and asks the user
 * about each one. CompareOtp and CompareEeprom scan their areas in a fixed order through one
 * template, so differences come out in address order, area by area. ResolveComparison turns each
 * difference into a question for a callback and stops at the first No. The result depends only on
 * whether any difference was found, not on the answers.
 */
#include "files/Compare.h"

#include "hex/Hex.h"

namespace zv {
namespace {

template <std::size_t N>
void CollectDifferences(CompareArea area, const std::array<QString, N>& tables,
                        const std::array<QString, N>& file,
                        std::vector<CompareDifference>& differences) {
    // The index is the address, so differences within an area come out in ascending address order.
    for (std::size_t a = 0; a < N; ++a) {
        if (tables[a] != file[a]) {  // QString: a null and an empty text are equal
            differences.push_back({area, static_cast<int>(a)});
        }
    }
}

}  // namespace

QString AreaName(CompareArea area) {
    switch (area) {
        case CompareArea::Pages0To3:
            return QStringLiteral("Pages 0-3");
        case CompareArea::Page4:
            return QStringLiteral("Page 4");
        case CompareArea::Eeprom:
            return QStringLiteral("EEPROM");
    }
    // Reached only for a value outside the three enumerators; it gives an empty name.
    return {};
}

std::vector<CompareDifference> CompareOtp(const OtpFileData& tables, const OtpFileData& file) {
    std::vector<CompareDifference> differences;
    // Pages 0-3 are scanned before page 4, so their questions are asked first.
    CollectDifferences(CompareArea::Pages0To3, tables.page0_3, file.page0_3, differences);
    CollectDifferences(CompareArea::Page4, tables.page4, file.page4, differences);
    return differences;
}

std::vector<CompareDifference> CompareEeprom(const EepromFileData& tables,
                                             const EepromFileData& file) {
    std::vector<CompareDifference> differences;
    CollectDifferences(CompareArea::Eeprom, tables.eeprom, file.eeprom, differences);
    return differences;
}

// The mask keeps the address to one byte; every area here is at most 128 cells (up to 0x7F), so no
// address is cut short.
QString CompareQuestion(const CompareDifference& difference) {
    // The address as two upper-case digits, as every byte is shown.
    return QStringLiteral("Data in address 0x") + HexByte(difference.address & 0xFF) +
           QStringLiteral(" of ") + AreaName(difference.area) +
           QStringLiteral(" does not match with file. Do you wish to continue comparison?");
}

bool ResolveComparison(const std::vector<CompareDifference>& differences,
                       const std::function<bool(const QString& question)>& continueComparison) {
    for (const CompareDifference& difference : differences) {
        // A No stops the questions, but the result is unchanged by it.
        if (!continueComparison(CompareQuestion(difference))) {
            break;
        }
    }
    // Answering Yes to every question still fails; the answers only decide how many are asked.
    // With no differences the callback is never called.
    return differences.empty();
}

}  // namespace zv

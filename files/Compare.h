#pragma once

#include "files/DataFiles.h"

#include <QString>

#include <functional>
#include <vector>

namespace zv {

inline const QString kPassedComparison = QStringLiteral("Passed Comparison Test");  // green
inline const QString kFailedComparison = QStringLiteral("Failed Comparison Test");  // red

enum class CompareArea { Pages0To3, Page4, Eeprom };
// "Pages 0-3", "Page 4" or "EEPROM", as the comparison names the area.
QString AreaName(CompareArea area);

// One address whose table text differs from the file's.
struct CompareDifference {
    CompareArea area;
    int address;  // within the area
    bool operator==(const CompareDifference&) const = default;
};

// The addresses whose texts differ, in the order they are asked about (OTP: pages 0-3 from 0x00
// to 0x7F, then page 4 from 0x00 to 0x1F). Texts are compared exactly, case included; two empty
// texts are equal. file holds what ReadIniValue gives (LoadOtpFile / LoadEepromFile).
std::vector<CompareDifference> CompareOtp(const OtpFileData& tables, const OtpFileData& file);
std::vector<CompareDifference> CompareEeprom(const EepromFileData& tables,
                                             const EepromFileData& file);

// "Data in address 0x1F of Page 4 does not match with file. Do you wish to continue
// comparison?", asked with Yes and No.
QString CompareQuestion(const CompareDifference& difference);

// Asks about each difference in order; continueComparison returns true for Yes. No ends the
// comparison at once. Returns whether the comparison passed (no difference at all).
bool ResolveComparison(const std::vector<CompareDifference>& differences,
                       const std::function<bool(const QString& question)>& continueComparison);

}  // namespace zv

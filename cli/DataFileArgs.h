#pragma once

#include "files/DataFiles.h"
#include "ops/MemoryOps.h"

#include <QString>

#include <optional>

namespace zv::cli {

// The OTP (pages 0-3 and page 4) or the EEPROM, as a command's word names it.
enum class FileArea { Otp, Eeprom };

// A data file of the area, loaded. The file must exist (a folder is named as one), be a data
// file, and hold values of the area: a file of the other kind lacks its sections entirely and
// is refused rather than compared as 160 (or 16) empty cells. Nothing with *error set.
struct LoadedData {
    OtpFileData otp;
    EepromFileData eeprom;
};
std::optional<LoadedData> LoadDataFile(FileArea area, const QString& name, QString* error);

// What a bulk write of the loaded data sends; nothing with *error naming the first bad cell.
std::optional<WritePlan> PlanOf(FileArea area, const LoadedData& data, QString* error);

}  // namespace zv::cli

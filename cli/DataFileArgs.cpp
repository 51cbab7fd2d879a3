/*
 * Loads an OTP or EEPROM data file given on the command line and turns it into a write plan.
 * LoadDataFile refuses a folder, a missing file, a file the loader rejects and a file with no
 * values, in that order, setting *error each time and returning nullopt. PlanOf then pairs each
 * memory area with its text cells and passes them to PlanWrite.
 */
#include "cli/DataFileArgs.h"

#include <QFileInfo>

#include <algorithm>

namespace zv::cli {

namespace {

template <std::size_t N>
bool AllEmpty(const std::array<QString, N>& cells) {
    // True when every cell is empty; a zero-sized array also counts as empty.
    return std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.isEmpty(); });
}

template <std::size_t N>
QStringList ListOf(const std::array<QString, N>& texts) {
    return QStringList(texts.begin(), texts.end());
}

}  // namespace

std::optional<LoadedData> LoadDataFile(FileArea area, const QString& name, QString* error) {
    // Checked before existence so that a folder gets its own message rather than the missing-file
    // one.
    if (QFileInfo(name).isDir()) {
        *error = QStringLiteral("%1 is a folder, not a data file").arg(name);
        return std::nullopt;
    }
    if (!IsExistingDataFile(name)) {
        *error = QStringLiteral("%1: %2").arg(kFileDoesNotExist, name);
        return std::nullopt;
    }
    LoadedData data;
    std::optional<QString> failure;
    bool empty = false;
    if (area == FileArea::Otp) {
        OtpFileLoad load = LoadOtpFile(name);
        failure = load.error;
        data.otp = load.data;
        // An OTP file counts as empty only when both its Page0_3 and its Page4 cells are empty.
        empty = AllEmpty(data.otp.page0_3) && AllEmpty(data.otp.page4);
    } else {
        EepromFileLoad load = LoadEepromFile(name);
        failure = load.error;
        data.eeprom = load.data;
        empty = AllEmpty(data.eeprom.eeprom);
    }
    // A load error is reported ahead of emptiness.
    if (failure) {
        *error = OpenErrorMessage(*failure);
        return std::nullopt;
    }
    if (empty) {
        *error = area == FileArea::Otp
                     ? QStringLiteral(
                           "%1 holds no OTP data (no [Page0_3] or [Page4] values): not "
                           "an OTP data file")
                           .arg(name)
                     : QStringLiteral(
                           "%1 holds no EEPROM data (no [EEPROM Data] values): not an "
                           "EEPROM data file")
                           .arg(name);
        return std::nullopt;
    }
    return data;
}

std::optional<WritePlan> PlanOf(FileArea area, const LoadedData& data, QString* error) {
    // An OTP file yields two areas, Otp from Page0_3 and Page4 from Page4, while an EEPROM file
    // yields the single Eeprom area.
    const std::vector<AreaTexts> texts =
        area == FileArea::Otp
            ? std::vector<AreaTexts>{{MemoryArea::Otp, ListOf(data.otp.page0_3)},
                                     {MemoryArea::Page4, ListOf(data.otp.page4)}}
            : std::vector<AreaTexts>{{MemoryArea::Eeprom, ListOf(data.eeprom.eeprom)}};
    return PlanWrite(texts, error);
}

}  // namespace zv::cli

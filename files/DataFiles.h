#pragma once

#include "files/IniDocument.h"

#include <QString>

#include <array>
#include <optional>
#include <span>

namespace zv {

// Areas held by the data files, in table cells.
inline constexpr int kOtpBlockCells = 128;  // OTP pages 0 to 3, addresses 0x00..0x7F
inline constexpr int kPage4Cells = 32;      // page 4, addresses 0x00..0x1F
inline constexpr int kEepromCells = 16;     // EEPROM, addresses 0x00..0x0F

inline const QString kDeviceSection = QStringLiteral("Device");
inline const QString kDeviceNameKey = QStringLiteral("Name");
inline const QString kDeviceName = QStringLiteral("zv3840");
inline const QString kOtpSection = QStringLiteral("Page0_3");
inline const QString kPage4Section = QStringLiteral("Page4");
inline const QString kEepromSection = QStringLiteral("EEPROM Data");

// Texts of the File menu commands.
inline const QString kFileDoesNotExist = QStringLiteral("File Does Not Exist");
// Used for the EEPROM table too.
inline const QString kIncompleteTable =
    QStringLiteral("Invalid or incomplete data on OTP table. Can not save a valid data file.");
inline const QString kOverwriteQuestion = QStringLiteral("File Exists, Overwrite?");
inline const QString kOverwriteTitle = QStringLiteral("Overwrite File");
inline const QString kFileErrorTitle = QStringLiteral("zv3840 File Error");
inline const QString kOpenErrorPrefix = QStringLiteral("Error Opening Eprom Data File: ");
inline const QString kSaveErrorPrefix = QStringLiteral("Error Saving Flash File: ");

// "Error Opening Eprom Data File: " / "Error Saving Flash File: " and the description; shown with
// a warning icon and the title kFileErrorTitle.
QString OpenErrorMessage(const QString& description);
QString SaveErrorMessage(const QString& description);

enum class DataFileKind { Otp, Eeprom };

// The dialogs and naming of one kind of data file.
struct DataFileType {
    QString openTitle;    // "Open OTP Data File"
    QString saveTitle;    // "Store OTP Data File"
    QString typeList;     // "Data Files (*.otp)|*.otp|All Files (*.*)|*.*"
    QString initialName;  // "*.OTP", the name box's first text
    QString extension;    // "otp", added to a name typed without one
};
const DataFileType& DataFileTypeOf(DataFileKind kind);

// A name typed without an extension gets the kind's one ("data" -> "data.otp"); a name that has
// one (or is blank) is kept as it is.
QString WithDataFileExtension(const QString& name, DataFileKind kind);

// The open commands' check: false for a name that is blank once trimmed, and for a name that is
// not an existing file (folders included). Then "File Does Not Exist" is shown.
bool IsExistingDataFile(const QString& chosenName);

// The save commands' check: every cell of the checked table holds text. Otherwise
// kIncompleteTable is shown and nothing is written.
bool AllCellsHoldText(std::span<const QString> cells);

// A data file key: the address in upper-case hexadecimal without leading zeros ("0", "A", "7F").
QString DataFileKey(int address);

// Cell texts as the tables hold them, by address; nothing is converted or checked.
struct OtpFileData {
    std::array<QString, kOtpBlockCells> page0_3;
    std::array<QString, kPage4Cells> page4;
};
struct EepromFileData {
    std::array<QString, kEepromCells> eeprom;
};

// Every address read with ReadIniValue; a missing key (or section) gives an empty text.
OtpFileData ReadOtpData(const IniDocument& file);
EepromFileData ReadEepromData(const IniDocument& file);

// Device/Name=zv3840, then every key of the kind's sections in address order (OTP: Page0_3 then
// Page4), each by the writing rules, so other sections and lines stay as they are.
void WriteOtpData(IniDocument& file, const OtpFileData& data);
void WriteEepromData(IniDocument& file, const EepromFileData& data);

// Loads a data file. On failure, error holds the description (for OpenErrorMessage) and data is
// all empty.
struct OtpFileLoad {
    OtpFileData data;
    std::optional<QString> error;
};
struct EepromFileLoad {
    EepromFileData data;
    std::optional<QString> error;
};
OtpFileLoad LoadOtpFile(const QString& path);
EepromFileLoad LoadEepromFile(const QString& path);

// Saves into path: a new file, or an existing one whose other sections and lines are kept. The
// file is written once, atomically; an existing file that cannot be read, or is refused as not a
// data file, is left alone and reported. Returns the failure's description (for
// SaveErrorMessage), or nothing on success.
[[nodiscard]] std::optional<QString> SaveOtpFile(const QString& path, const OtpFileData& data);
[[nodiscard]] std::optional<QString> SaveEepromFile(const QString& path,
                                                    const EepromFileData& data);

}  // namespace zv

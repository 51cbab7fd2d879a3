/*
 * Converts table cell texts to and from INI sections keyed by hexadecimal address, and provides
 * the name and existence checks for the open and save dialogs. Loading reads the whole file once
 * through IniDocument, then reads each address from that document in memory. Saving first loads
 * any existing file, so that its other sections and lines survive. It then sets the device name
 * and each address and writes the file once. Failures from loading or saving come back as
 * descriptions for OpenErrorMessage and SaveErrorMessage.
 */
#include "files/DataFiles.h"

#include "hex/Hex.h"
#include "io/Paths.h"

namespace zv {
namespace {

template <std::size_t N>
void ReadArea(const IniDocument& file, const QString& section, std::array<QString, N>& cells) {
    // Each address is read under the key DataFileKey gives, e.g. address 10 under "A", so reading
    // and writing use the same keys.
    for (std::size_t a = 0; a < N; ++a) {
        cells[a] = ReadIniValue(file, section, DataFileKey(static_cast<int>(a)));
    }
}

template <std::size_t N>
void WriteArea(IniDocument& file, const QString& section, const std::array<QString, N>& cells) {
    for (std::size_t a = 0; a < N; ++a) {
        // Keys are set in ascending address order; a new key goes at the end of its section, so a
        // new section lists them from 0 upward.
        file.SetValue(section, DataFileKey(static_cast<int>(a)), cells[a]);
    }
}

void WriteDeviceName(IniDocument& file) {
    // Written before the data, so in a new file the Device section comes first.
    file.SetValue(kDeviceSection, kDeviceNameKey, kDeviceName);
}

// The existing file to save into, or an empty document for a new one.
IniLoad DocumentToSaveInto(const QString& path) {
    // A path that does not exist yet gives an empty document and no error, so a new file is made.
    // An existing file that is refused returns an error, and the save stops before writing.
    if (!io::Exists(path)) {
        return {};
    }
    return IniDocument::Load(path);
}

}  // namespace

QString OpenErrorMessage(const QString& description) {
    return kOpenErrorPrefix + description;
}

QString SaveErrorMessage(const QString& description) {
    return kSaveErrorPrefix + description;
}

const DataFileType& DataFileTypeOf(DataFileKind kind) {
    static const DataFileType otp{QStringLiteral("Open OTP Data File"),
                                  QStringLiteral("Store OTP Data File"),
                                  QStringLiteral("Data Files (*.otp)|*.otp|All Files (*.*)|*.*"),
                                  QStringLiteral("*.OTP"), QStringLiteral("otp")};
    static const DataFileType eeprom{QStringLiteral("Open EEPROM Data File"),
                                     QStringLiteral("Store EEPROM Data File"),
                                     QStringLiteral("Data Files (*.eep)|*.eep|All Files (*.*)|*.*"),
                                     QStringLiteral("*.EEP"), QStringLiteral("eep")};
    // Any kind other than Otp gets the EEPROM type.
    return kind == DataFileKind::Otp ? otp : eeprom;
}

QString WithDataFileExtension(const QString& name, DataFileKind kind) {
    // A blank name is returned untouched, so it never becomes ".otp".
    if (name.trimmed().isEmpty()) {
        return name;
    }
    // Either separator counts. With no separator, lastIndexOf gives -1, so slash + 1 is 0 and the
    // whole name is the file name.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QStringView fileName = QStringView(name).sliced(slash + 1);
    // A leading dot names a hidden file rather than starting an extension.
    if (fileName.lastIndexOf(u'.') > 0) {
        return name;
    }
    return name + u'.' + DataFileTypeOf(kind).extension;
}

bool IsExistingDataFile(const QString& chosenName) {
    // A blank name fails without asking the file system.
    if (chosenName.trimmed().isEmpty()) {
        return false;
    }
    return io::Exists(chosenName) && !io::IsFolder(chosenName);
}

bool AllCellsHoldText(std::span<const QString> cells) {
    for (const QString& cell : cells) {
        // Only a truly empty text fails; a cell holding just blanks counts as holding text.
        if (cell.isEmpty()) {
            return false;
        }
    }
    return true;
}

QString DataFileKey(int address) {
    return HexDigits(address);
}

OtpFileData ReadOtpData(const IniDocument& file) {
    OtpFileData data;
    ReadArea(file, kOtpSection, data.page0_3);
    ReadArea(file, kPage4Section, data.page4);
    return data;
}

EepromFileData ReadEepromData(const IniDocument& file) {
    EepromFileData data;
    ReadArea(file, kEepromSection, data.eeprom);
    return data;
}

void WriteOtpData(IniDocument& file, const OtpFileData& data) {
    WriteDeviceName(file);
    WriteArea(file, kOtpSection, data.page0_3);
    WriteArea(file, kPage4Section, data.page4);
}

void WriteEepromData(IniDocument& file, const EepromFileData& data) {
    WriteDeviceName(file);
    WriteArea(file, kEepromSection, data.eeprom);
}

OtpFileLoad LoadOtpFile(const QString& path) {
    const IniLoad load = IniDocument::Load(path);
    if (load.error) {
        // The refused load leaves every cell as a null text, which reads as empty.
        return {{}, load.error};
    }
    return {ReadOtpData(load.document), std::nullopt};
}

EepromFileLoad LoadEepromFile(const QString& path) {
    const IniLoad load = IniDocument::Load(path);
    if (load.error) {
        return {{}, load.error};
    }
    return {ReadEepromData(load.document), std::nullopt};
}

std::optional<QString> SaveOtpFile(const QString& path, const OtpFileData& data) {
    // Only a read problem of an existing file stops the save here; a missing file starts a new
    // document.
    IniLoad target = DocumentToSaveInto(path);
    if (target.error) {
        return target.error;
    }
    WriteOtpData(target.document, data);
    // Up to this call only the in-memory document has changed, so a failure leaves the file on
    // disk as it was.
    return target.document.Save(path);
}

std::optional<QString> SaveEepromFile(const QString& path, const EepromFileData& data) {
    // Same order as SaveOtpFile: load or start, set the values in memory, then write once.
    IniLoad target = DocumentToSaveInto(path);
    if (target.error) {
        return target.error;
    }
    WriteEepromData(target.document, data);
    return target.document.Save(path);
}

}  // namespace zv

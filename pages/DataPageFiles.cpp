// The DATA page's File menu commands and "Compare w/File". No bus traffic: they only move texts
// between the tables and the data files. While a command runs they are refused like a second
// one: a file dialog would put file values into cells still being written (or save half-read
// ones), and would hold the command's wait open.
#include "files/Compare.h"
#include "files/DataFiles.h"
#include "link/BusSession.h"
#include "link/Messages.h"
#include "pages/CommandReport.h"
#include "pages/Contrast.h"
#include "pages/DataPage.h"
#include "pages/DataTable.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QFileInfo>
#include <QLabel>

namespace zv {

namespace {

const QColor kPassedColor{0, 192, 0};
const QColor kFailedColor{255, 0, 0};

template <std::size_t N>
void FillTable(DataTable& table, const std::array<QString, N>& texts) {
    for (std::size_t a = 0; a < N; ++a) {
        table.SetText(static_cast<int>(a), texts[a]);
    }
}

template <std::size_t N>
std::array<QString, N> TableTexts(const DataTable& table) {
    std::array<QString, N> out;
    for (std::size_t a = 0; a < N; ++a) {
        out[a] = table.Text(static_cast<int>(a));
    }
    return out;
}

}  // namespace

std::optional<QString> DataPage::ChooseExistingFile(DataFileKind kind) {
    const DataFileType& type = DataFileTypeOf(kind);
    const QString name =
        context_.messages.OpenFileName(type.openTitle, type.typeList, type.initialName);
    if (name.isEmpty()) {
        return std::nullopt;  // cancelled
    }
    if (!IsExistingDataFile(name)) {
        context_.messages.Inform(kFileDoesNotExist);
        return std::nullopt;
    }
    return name;
}

std::optional<QString> DataPage::ChooseSaveName(DataFileKind kind) {
    const DataFileType& type = DataFileTypeOf(kind);
    for (;;) {
        const QString chosen =
            context_.messages.SaveFileName(type.saveTitle, type.typeList, type.initialName);
        if (chosen.isEmpty()) {
            return std::nullopt;  // cancelled
        }
        const QString name = WithDataFileExtension(chosen, kind);
        if (!QFileInfo::exists(name)) {
            return name;
        }
        switch (context_.messages.AskYesNoCancel(kOverwriteTitle, kOverwriteQuestion)) {
            case Messages::Answer::Yes:
                return name;
            case Messages::Answer::No:
                continue;  // choose again
            default:
                return std::nullopt;
        }
    }
}

OtpFileData DataPage::OtpTables() const {
    return {TableTexts<kOtpBlockCells>(*gEprom_), TableTexts<kPage4Cells>(*gEprom2_)};
}

EepromFileData DataPage::EepromTable() const {
    return {TableTexts<kEepromCells>(*gEeprom_)};
}

void DataPage::OpenOtpFile() {
    if (RefusedWhileBusy(context_)) {
        return;
    }
    const std::optional<QString> name = ChooseExistingFile(DataFileKind::Otp);
    if (!name) {
        return;
    }
    {
        BusyCursor busy;
        const OtpFileLoad load = LoadOtpFile(*name);
        if (load.error) {
            context_.messages.Warn(kFileErrorTitle, OpenErrorMessage(*load.error));
            return;
        }
        // Every cell is overwritten: a key missing from the file empties its cell.
        FillTable(*gEprom_, load.data.page0_3);
        FillTable(*gEprom2_, load.data.page4);
    }
    gEprom_->CloseEditor();
    gEprom2_->CloseEditor();
    context_.report.Ended(QStringLiteral("Open OTP File"),
                          QFileInfo(*name).fileName() + QStringLiteral(" loaded"));
}

void DataPage::OpenEepromFile() {
    if (RefusedWhileBusy(context_)) {
        return;
    }
    const std::optional<QString> name = ChooseExistingFile(DataFileKind::Eeprom);
    if (!name) {
        return;
    }
    {
        BusyCursor busy;
        const EepromFileLoad load = LoadEepromFile(*name);
        if (load.error) {
            context_.messages.Warn(kFileErrorTitle, OpenErrorMessage(*load.error));
            return;
        }
        FillTable(*gEeprom_, load.data.eeprom);
    }
    gEeprom_->CloseEditor();
    context_.report.Ended(QStringLiteral("Open EEPROM File"),
                          QFileInfo(*name).fileName() + QStringLiteral(" loaded"));
}

void DataPage::SaveOtpFile() {
    if (RefusedWhileBusy(context_)) {
        return;
    }
    const OtpFileData data = OtpTables();
    // Page 4 may hold empty cells; they are saved as empty values.
    if (!AllCellsHoldText(data.page0_3)) {
        context_.messages.Inform(kIncompleteTable);
        return;
    }
    const std::optional<QString> name = ChooseSaveName(DataFileKind::Otp);
    if (!name) {
        return;
    }
    std::optional<QString> error;
    {
        BusyCursor busy;
        error = zv::SaveOtpFile(*name, data);
    }
    if (error) {
        context_.messages.Warn(kFileErrorTitle, SaveErrorMessage(*error));
    }
    context_.report.Ended(QStringLiteral("Save OTP File"),
                          QFileInfo(*name).fileName() +
                              (error ? QStringLiteral(" not saved") : QStringLiteral(" saved")));
}

void DataPage::SaveEepromFile() {
    if (RefusedWhileBusy(context_)) {
        return;
    }
    const EepromFileData data = EepromTable();
    if (!AllCellsHoldText(data.eeprom)) {
        context_.messages.Inform(kIncompleteTable);
        return;
    }
    const std::optional<QString> name = ChooseSaveName(DataFileKind::Eeprom);
    if (!name) {
        return;
    }
    std::optional<QString> error;
    {
        BusyCursor busy;
        error = zv::SaveEepromFile(*name, data);
    }
    if (error) {
        context_.messages.Warn(kFileErrorTitle, SaveErrorMessage(*error));
    }
    context_.report.Ended(QStringLiteral("Save EEPROM File"),
                          QFileInfo(*name).fileName() +
                              (error ? QStringLiteral(" not saved") : QStringLiteral(" saved")));
}

void DataPage::ShowVerdict(QLabel* label, bool passed) {
    ShowValue(label, passed ? kPassedComparison : kFailedComparison);
    context_.report.Ended((label == lblCompareStatus_ ? command16_ : command19_)->accessibleName(),
                          label->text());
    SetMeaningColour(label, passed ? kPassedColor : kFailedColor);
    label->show();
}

void DataPage::CompareOtp() {
    if (RefusedWhileBusy(context_)) {
        return;
    }
    HideResults();
    const std::optional<QString> name = ChooseExistingFile(DataFileKind::Otp);
    if (!name) {
        return;
    }
    bool passed = false;
    {
        BusyCursor busy;
        const OtpFileLoad file = LoadOtpFile(*name);
        if (file.error) {
            context_.messages.Warn(kFileErrorTitle, OpenErrorMessage(*file.error));
            return;
        }
        passed =
            ResolveComparison(zv::CompareOtp(OtpTables(), file.data), [this](const QString& q) {
                return context_.messages.AskYesNo(q) == Messages::Answer::Yes;
            });
    }
    ShowVerdict(lblCompareStatus_, passed);
}

void DataPage::CompareEeprom() {
    if (RefusedWhileBusy(context_)) {
        return;
    }
    HideResults();
    const std::optional<QString> name = ChooseExistingFile(DataFileKind::Eeprom);
    if (!name) {
        return;
    }
    bool passed = false;
    {
        BusyCursor busy;
        const EepromFileLoad file = LoadEepromFile(*name);
        if (file.error) {
            context_.messages.Warn(kFileErrorTitle, OpenErrorMessage(*file.error));
            return;
        }
        passed = ResolveComparison(
            zv::CompareEeprom(EepromTable(), file.data), [this](const QString& q) {
                return context_.messages.AskYesNo(q) == Messages::Answer::Yes;
            });
    }
    ShowVerdict(lblEepromCompare_, passed);
}

}  // namespace zv

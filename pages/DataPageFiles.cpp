// The DATA page's File menu commands and "Compare w/File". No bus traffic: they only move texts
// between the tables and the data files. While a command runs they are refused like a second
// one: a file dialog would put file values into cells still being written (or save half-read
// ones), and would hold the command's wait open. Once the file is chosen they run as a command
// themselves, so nothing rewrites the tables while a comparison asks about a difference.
#include "files/Compare.h"
#include "files/DataFiles.h"
#include "messages/Messages.h"
#include "pages/Contrast.h"
#include "pages/DataPage.h"
#include "pages/DataTable.h"
#include "pages/PageCommand.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QFileInfo>
#include <QLabel>

namespace zv {

namespace {

// The verdict label's colours: green for a passed comparison and red for a failed one. ShowVerdict
// pairs each colour with the matching verdict text.
const QColor kPassedColor{0, 192, 0};
const QColor kFailedColor{255, 0, 0};

// Writes texts[0..N-1] into the table's cells by address, so N must not exceed the table's byte
// count. Every one of those cells is overwritten, including with an empty text.
template <std::size_t N>
void FillTable(DataTable& table, const std::array<QString, N>& texts) {
    for (std::size_t a = 0; a < N; ++a) {
        table.SetText(static_cast<int>(a), texts[a]);
    }
}

// Reads the table's first N cells by address into an array, the reverse of FillTable. The array's
// size fixes how many cells go into a file or a comparison.
template <std::size_t N>
std::array<QString, N> TableTexts(const DataTable& table) {
    std::array<QString, N> out;
    for (std::size_t a = 0; a < N; ++a) {
        out[a] = table.Text(static_cast<int>(a));
    }
    return out;
}

}  // namespace

// Returns a path only if it names an existing data file. A cancelled dialog returns nothing
// silently, while a name that is not an existing data file returns nothing after telling the user.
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

// Loops until it has a usable name or the user cancels. The extension is added before the
// existence check, so the overwrite question is about the name that will actually be written. For
// example, if choosing "a" gives a name that already exists, the user is asked Yes/No/Cancel: No
// reopens the dialog, and Cancel or any other answer gives up.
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

// Both OTP tables together: pages 0 to 3 from otpTable_ and page 4 from page4Table_. This is the
// same shape that LoadOtpFile fills and CompareOtp takes.
OtpFileData DataPage::OtpTables() const {
    return {TableTexts<kOtpBlockCells>(*otpTable_), TableTexts<kPage4Cells>(*page4Table_)};
}

EepromFileData DataPage::EepromTable() const {
    return {TableTexts<kEepromCells>(*eepromTable_)};
}

void DataPage::OpenOtpFile() {
    PageCommand command(context_, QStringLiteral("Open OTP File"));
    if (command.Refused()) {
        return;
    }
    const std::optional<QString> name = ChooseExistingFile(DataFileKind::Otp);
    if (!name) {
        return;
    }
    // The returned text is the command's status-bar result. After a load error has been warned
    // about, the command returns no text.
    command.Run([&](OpTarget&) -> std::optional<QString> {
        const OtpFileLoad load = LoadOtpFile(*name);
        if (load.error) {
            context_.messages.Warn(kFileErrorTitle, OpenErrorMessage(*load.error));
            return std::nullopt;
        }
        // Every cell is overwritten: a key missing from the file empties its cell.
        FillTable(*otpTable_, load.data.page0_3);
        FillTable(*page4Table_, load.data.page4);
        // Open editors are closed after the fill, so text typed into a cell is dropped rather than
        // left over a loaded value.
        otpTable_->CloseEditor();
        page4Table_->CloseEditor();
        return QFileInfo(*name).fileName() + QStringLiteral(" loaded");
    });
}

void DataPage::OpenEepromFile() {
    PageCommand command(context_, QStringLiteral("Open EEPROM File"));
    if (command.Refused()) {
        return;
    }
    const std::optional<QString> name = ChooseExistingFile(DataFileKind::Eeprom);
    if (!name) {
        return;
    }
    command.Run([&](OpTarget&) -> std::optional<QString> {
        const EepromFileLoad load = LoadEepromFile(*name);
        if (load.error) {
            context_.messages.Warn(kFileErrorTitle, OpenErrorMessage(*load.error));
            return std::nullopt;
        }
        FillTable(*eepromTable_, load.data.eeprom);
        eepromTable_->CloseEditor();
        return QFileInfo(*name).fileName() + QStringLiteral(" loaded");
    });
}

void DataPage::SaveOtpFile() {
    PageCommand command(context_, QStringLiteral("Save OTP File"));
    if (command.Refused()) {
        return;
    }
    // The texts are taken before the save dialog opens, so the file holds the tables as they were
    // when Save was chosen.
    const OtpFileData data = OtpTables();
    // Page 4 may hold empty cells; they are saved as empty values.
    if (!AllCellsHoldText(data.page0_3)) {
        context_.messages.Inform(kIncompleteTable);
        return;
    }
    if (const std::optional<QString> name = ChooseSaveName(DataFileKind::Otp)) {
        // SavedTo turns the save's error, if there is one, into a warning and gives the status-bar
        // text.
        command.Run([&](OpTarget&) { return SavedTo(*name, zv::SaveOtpFile(*name, data)); });
    }
}

void DataPage::SaveEepromFile() {
    PageCommand command(context_, QStringLiteral("Save EEPROM File"));
    if (command.Refused()) {
        return;
    }
    const EepromFileData data = EepromTable();
    if (!AllCellsHoldText(data.eeprom)) {
        context_.messages.Inform(kIncompleteTable);
        return;
    }
    if (const std::optional<QString> name = ChooseSaveName(DataFileKind::Eeprom)) {
        command.Run([&](OpTarget&) { return SavedTo(*name, zv::SaveEepromFile(*name, data)); });
    }
}

// Any save error is warned about first. The result names the file without its directory, so
// "/tmp/x.otp" gives "x.otp saved", or "x.otp not saved" after an error.
QString DataPage::SavedTo(const QString& name, const std::optional<QString>& error) {
    if (error) {
        context_.messages.Warn(kFileErrorTitle, SaveErrorMessage(*error));
    }
    return QFileInfo(name).fileName() +
           (error ? QStringLiteral(" not saved") : QStringLiteral(" saved"));
}

// Sets the verdict text and colour together, then shows the label that HideResults hid when the
// comparison began.
void DataPage::ShowVerdict(QLabel* label, bool passed) {
    ShowValue(label, passed ? kPassedComparison : kFailedComparison);
    SetMeaningColour(label, passed ? kPassedColor : kFailedColor);
    label->show();
}

void DataPage::CompareWithFile(QPushButton* button, QLabel* label, DataFileKind kind,
                               const std::function<CompareLoad(const QString&)>& compare) {
    PageCommand command(context_, button->accessibleName());
    if (command.Refused()) {
        return;
    }
    // Earlier verdicts are hidden before the dialog opens, so a cancelled or failed comparison
    // leaves no old result showing.
    HideResults();
    const std::optional<QString> name = ChooseExistingFile(kind);
    if (!name) {
        return;
    }
    command.Run([&](OpTarget&) -> std::optional<QString> {
        const CompareLoad load = compare(*name);
        if (load.error) {
            context_.messages.Warn(kFileErrorTitle, OpenErrorMessage(*load.error));
            return std::nullopt;
        }
        // The callback turns each question about a difference into a Yes/No box and reports
        // whether the answer was Yes. The result of ResolveComparison becomes the verdict.
        ShowVerdict(label, ResolveComparison(load.differences, [this](const QString& q) {
                        return context_.messages.AskYesNo(q) == Messages::Answer::Yes;
                    }));
        // The verdict text now in the label is also the command's status-bar result.
        return label->text();
    });
}

void DataPage::CompareOtp() {
    CompareWithFile(
        cmdCompareOtp_, lblCompareStatus_, DataFileKind::Otp, [this](const QString& name) {
            const OtpFileLoad file = LoadOtpFile(name);
            // A load error comes with an empty difference list, so CompareWithFile only warns and
            // shows no verdict.
            return file.error ? CompareLoad{file.error, {}}
                              : CompareLoad{std::nullopt, zv::CompareOtp(OtpTables(), file.data)};
        });
}

void DataPage::CompareEeprom() {
    CompareWithFile(
        cmdCompareEeprom_, lblEepromCompare_, DataFileKind::Eeprom, [this](const QString& name) {
            const EepromFileLoad file = LoadEepromFile(name);
            return file.error
                       ? CompareLoad{file.error, {}}
                       : CompareLoad{std::nullopt, zv::CompareEeprom(EepromTable(), file.data)};
        });
}

}  // namespace zv

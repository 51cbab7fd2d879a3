#pragma once

#include "device/Device.h"
#include "files/Compare.h"
#include "files/DataFiles.h"

#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace zv {

struct AreaRead;
class OpObserver;
struct OpTarget;
struct PageContext;
class DataTable;
class DisabledWhileRunning;

// "DATA": the OTP and EEPROM tables, cell editing, bulk writes, data files, compare (pic1712).
class DataPage : public QWidget {
    Q_OBJECT
public:
    explicit DataPage(PageContext& context, QWidget* parent = nullptr);

    // Hides lblCompareStatus and lblEepromCompare (page change).
    void HideResults();

    // The File menu's data-file commands.
    void OpenOtpFile();
    void SaveOtpFile();
    void OpenEepromFile();
    void SaveEepromFile();

signals:
    // A bulk write's progress, for a progress bar: bytes done of total, from (0, total) at the
    // start; progressFinished when the run ends, however it ends.
    void progressChanged(int done, int total);
    void progressFinished();

private:
    void ReadOtp();
    void ReadEeprom();
    void WriteOtp();
    void WriteEeprom();
    void CompareOtp();
    void CompareEeprom();

    // A click on a cell, or Enter, F2 or a hex digit (typed) at the current cell.
    void OpenEditorAt(DataTable& table, int row, int column, const QString& typed = {});
    void CommitEdit(DataTable& table);
    void CloseEditors();

    // A read or block write of an area, with its status-bar name.
    void ReadArea(const QString& name, int bytes,
                  AreaRead (*read)(OpTarget&, OpObserver&, double showWait));
    void WriteTables(const QString& name, std::initializer_list<DataTable*> tables,
                     const QString& done);
    // For the length of a read or block write the four memory buttons are disabled.
    DisabledWhileRunning DisabledMemoryButtons() const;

    // Data files and compare (DataPageFiles.cpp).
    std::optional<QString> ChooseExistingFile(DataFileKind kind);
    std::optional<QString> ChooseSaveName(DataFileKind kind);
    OtpFileData OtpTables() const;
    EepromFileData EepromTable() const;
    void ShowVerdict(QLabel* label, bool passed);
    // How a save ended, for the status bar; a failure is shown first.
    QString SavedTo(const QString& name, const std::optional<QString>& error);
    // A data file loaded and compared with the tables: the load's error, or the differences.
    struct CompareLoad {
        std::optional<QString> error;
        std::vector<CompareDifference> differences;
    };
    // "Compare w/File": the file chosen, loaded and compared, each difference asked about, the
    // verdict shown in label.
    void CompareWithFile(QPushButton* button, QLabel* label, DataFileKind kind,
                         const std::function<CompareLoad(const QString&)>& compare);

    PageContext& context_;
    DataTable* otpTable_;
    DataTable* page4Table_;
    DataTable* eepromTable_;
    QPushButton* cmdReadMemory_;
    QPushButton* cmdWriteMemory_;
    QPushButton* cmdCompareOtp_;
    QLabel* lblCompareStatus_;
    QPushButton* cmdReadEeprom_;
    QPushButton* cmdEepromWrite_;
    QPushButton* cmdCompareEeprom_;
    QLabel* lblEepromCompare_;
};

}  // namespace zv

#pragma once

#include <QWidget>

namespace zv {

struct PageContext;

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

private:
    PageContext& context_;
};

}  // namespace zv

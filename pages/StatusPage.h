#pragma once

#include <QWidget>

#include <array>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zv {

struct PageContext;

// "STATUS": the status table and the write-protection buttons (picStatus).
class StatusPage : public QWidget {
    Q_OBJECT
public:
    explicit StatusPage(PageContext& context, QWidget* parent = nullptr);

    bool ProtectionBitsUpdating() const { return protectionBitsUpdating_; }
    void SetProtectionBitsUpdating(bool on) { protectionBitsUpdating_ = on; }

    // "Read Status": the status read with ProtectionBitsUpdating, which sets the buttons.
    void ReadStatus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A status byte that arrived: its cell, and the buttons from byte 0x00 while
    // ProtectionBitsUpdating.
    void ShowStatusByte(int address, int value);
    // A click on a cell, or Enter, F2 or a hex digit (typed) at the current cell.
    void CellClicked(int row, int column, const QString& typed = {});
    void WriteEditedByte();
    void OpenEditor(int row, const QString& typed);
    void CloseEditor();
    void ProtectionBitClicked(int index, bool pressed);

    class TableView;

    PageContext& context_;
    bool protectionBitsUpdating_ = false;
    // True while Enter is handled, so that the focus moving to a message box does not close
    // the editor the refusal wants to keep open.
    bool writingEntry_ = false;
    bool closing_ = false;
    int editedRow_ = 0;

    QTableWidget* gStatus_ = nullptr;
    QPushButton* cmdReadStatus_ = nullptr;
    QLineEdit* txtStatusWrite_ = nullptr;
    std::array<QPushButton*, 7> chkWriteProtectionBits_{};
};

}  // namespace zv

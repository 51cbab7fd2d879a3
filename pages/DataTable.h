#pragma once

#include "device/Device.h"

#include <QBrush>
#include <QStringList>
#include <QTableWidget>
#include <QVariant>

#include <optional>

class QLineEdit;
class QTableWidgetItem;

namespace zv {

// One of the DATA page's memory tables (gEprom, gEprom2 or gEeprom) with its cell editor.
// Row 0 and column 0 are shaded headings; the data cells hold texts and nothing else. The table
// is sized to show every cell without scrolling.
class DataTable : public QTableWidget {
    Q_OBJECT
public:
    // systemName: "gEprom" ...; editorName: "txtEpromWrite" ...
    DataTable(MemoryArea area, const QString& systemName, const QString& accessibleName,
              const QString& editorName, QWidget* parent = nullptr);

    MemoryArea area() const { return area_; }
    int bytes() const;

    // Cell texts by address.
    QString Text(int address) const;
    QStringList Texts() const;
    void SetText(int address, const QString& text);
    QTableWidgetItem* ItemAt(int address) const;
    // The cell holding the page number of OTP page 0..3 (gEprom) or of page 4 (gEprom2, page 4).
    QTableWidgetItem* PageNumberItem(int page) const;

    // The yellow mark on the byte a read or write is at: state of the view, not of the cell, so
    // that moving it costs two cell repaints and no change to the items.
    void SetRunMark(std::optional<int> address);
    bool IsRunMarked(const QModelIndex& index) const;

    // The cell editor: opened over the cell of an address, closed without writing.
    QLineEdit* editor() const { return editor_; }
    void OpenEditor(int address);
    void CloseEditor();
    // The address under the open editor.
    std::optional<int> editedAddress() const { return editedAddress_; }

signals:
    // Enter in the open editor.
    void editorEntered();
    // The editor received the keyboard focus.
    void editorFocused();
    // Enter, F2 or a hexadecimal digit (typed) at the current cell: the keyboard's click.
    void cellKeyed(int row, int column, const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void BuildHeadings();
    void FitSize();

    MemoryArea area_;
    QLineEdit* editor_;
    std::optional<int> editedAddress_;
    std::optional<int> runMark_;
    bool closing_ = false;
};

// The run mark on a table's byte for the guard's lifetime.
class CellMark {
public:
    CellMark(DataTable& table, int address);
    ~CellMark();
    CellMark(const CellMark&) = delete;
    CellMark& operator=(const CellMark&) = delete;

private:
    DataTable& table_;
};

// A page-number cell in bold red while its page is read; normal weight and colour after.
class PageNumberMark {
public:
    explicit PageNumberMark(QTableWidgetItem* item);
    ~PageNumberMark();
    PageNumberMark(const PageNumberMark&) = delete;
    PageNumberMark& operator=(const PageNumberMark&) = delete;

private:
    QTableWidgetItem* item_;
    QVariant font_;
};

// Run colours.
inline const QColor kRunMarkColor{255, 255, 0};
inline const QColor kPageNumberReadColor{255, 0, 0};
inline const QColor kHeadingShade{208, 208, 208};

}  // namespace zv

#pragma once

#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

class QKeyEvent;
class QLabel;
class QWidget;

namespace zv {

// Gives a control its system name (objectName and accessible description, arrays as
// "txtMessage(19)") and the name a screen reader says.
void NameControl(QWidget* widget, const QString& systemName, const QString& accessibleName);

// A label that shows a value (ROM ID, key, verdict): named like NameControl, with the caption
// kept so that ShowValue can give screen readers the caption and the value together.
void NameValueDisplay(QLabel* label, const QString& systemName, const QString& caption);
// Shows the value and makes the accessible name "caption: value" (the caption alone while empty).
void ShowValue(QLabel* label, const QString& value);

// The keys that open a table's cell editor at the current cell, as a click does: Enter, Return
// and F2 give an empty start, a hexadecimal digit starts the entry with itself.
std::optional<QString> CellEditKey(const QKeyEvent& event);

// Draws the current cell of a focused table with a frame, so keyboard users see where they are.
class CurrentCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The current cell's frame, drawn only while its view has the keyboard focus.
void PaintCurrentCellFrame(QPainter& painter, const QStyleOptionViewItem& option);

// A checkable button whose pressed state cannot be missed: a filled colour and a check mark,
// in any palette, and unlike a disabled cell.
class ToggleButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    static const QColor kPressedFill;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shows the busy pointer for its lifetime, and restores the previous one on every exit path.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace zv

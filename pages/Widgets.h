#pragma once

#include "digest/Message.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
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

// One control of an array's system name: "txtMessage(19)".
QString IndexedName(const QString& name, int index);

// A box of a 20-byte row (the message and digest rows): two characters, centred, in a fixed
// size that the row's value labels share.
constexpr int kByteBoxWidth = 24;
constexpr int kByteBoxHeight = 22;
QLineEdit* ByteBox(const QString& name, const QString& accessibleName);
// A row's texts as typed, by index (message address).
std::array<QString, 20> BoxTexts(const std::array<QLineEdit*, 20>& row);
// Writes a message into a row, box n showing the byte of address n in two digits.
void ShowMessage(const std::array<QLineEdit*, 20>& row, const Message& message);

// A row of controls laid out with the last index at the left (a byte row's index 19, address
// 0x13): Tab goes left to right, from the last index down to 0, as the row reads.
template <typename Box, std::size_t N>
void TabLeftToRight(const std::array<Box*, N>& row) {
    for (std::size_t n = N - 1; n > 0; --n) {
        QWidget::setTabOrder(row[n], row[n - 1]);
    }
}

// Keeps the keys typed at a window while a cell's editor waits to open (the click's pause), in
// order, so that fast typing reaches the editor instead of starting a second command that the
// bus guard refuses. Replay gives them, as typed, to whatever then has the focus.
class TypeAhead : public QObject {
public:
    explicit TypeAhead(QWidget* window);
    ~TypeAhead() override;
    TypeAhead(const TypeAhead&) = delete;
    TypeAhead& operator=(const TypeAhead&) = delete;

    // Stops keeping keys and sends the kept ones, in order, to the window's focus widget at the
    // time each is sent: the editor once open, the table when none opened.
    void Replay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::vector<std::unique_ptr<QKeyEvent>> keys_;
    bool keeping_ = true;
};

// Disables controls for a command's length. The keyboard focus on one of them is parked on its
// window meanwhile (Qt would move it to the next control, where a second Space would start
// another command) and given back when they are enabled again, unless the user moved it.
class DisabledWhileRunning {
public:
    explicit DisabledWhileRunning(std::initializer_list<QWidget*> widgets);
    ~DisabledWhileRunning();
    DisabledWhileRunning(const DisabledWhileRunning&) = delete;
    DisabledWhileRunning& operator=(const DisabledWhileRunning&) = delete;

private:
    std::vector<QPointer<QWidget>> widgets_;
    QPointer<QWidget> focused_;
    QPointer<QWidget> parking_;
};

// The keyboard focus mark on buttons, check boxes, option buttons, text fields and focusable value
// labels: a ring 2 pixels wide just outside the control, on the window's background, in a colour
// at 3:1 or more against it (dark blue on light palettes, amber on dark ones). One ring for the
// whole program follows the focus; installed once. Tables and page tabs draw their own marks.
void InstallFocusRing();
// The ring's colour on a background.
QColor FocusRingColour(const QColor& background);

// Shows the busy pointer for its lifetime, and restores the previous one on every exit path.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace zv

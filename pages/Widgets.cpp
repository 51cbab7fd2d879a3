#include "pages/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionButton>
#include <QWidget>

namespace zv {

namespace {
const char* const kCaption = "zvCaption";
}  // namespace

void NameControl(QWidget* widget, const QString& systemName, const QString& accessibleName) {
    widget->setObjectName(systemName);
    widget->setAccessibleDescription(systemName);
    widget->setAccessibleName(accessibleName);
}

void NameValueDisplay(QLabel* label, const QString& systemName, const QString& caption) {
    label->setProperty(kCaption, caption);
    NameControl(label, systemName, caption);
    ShowValue(label, label->text());
}

void ShowValue(QLabel* label, const QString& value) {
    label->setText(value);
    const QString caption = label->property(kCaption).toString();
    const QString shown = value.simplified();
    const QString name = shown.isEmpty() ? caption : caption + QStringLiteral(": ") + shown;
    if (name == label->accessibleName()) {
        return;
    }
    label->setAccessibleName(name);
    // Qt 6.4 does not tell assistive technology about a new accessible name by itself.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

std::optional<QString> CellEditKey(const QKeyEvent& event) {
    if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return std::nullopt;
    }
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F2:
            return QString();
        default:
            break;
    }
    const QString text = event.text();
    if (text.size() == 1 && QStringLiteral("0123456789abcdefABCDEF").contains(text[0])) {
        return text;
    }
    return std::nullopt;
}

void CurrentCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    // HasFocus marks the current cell only while the view has the keyboard focus.
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

// A strong blue with white text reads as "on" on light and dark palettes alike, and is nothing
// like the grey of a disabled or reserved cell.
const QColor ToggleButton::kPressedFill{0, 84, 180};

void ToggleButton::paintEvent(QPaintEvent* event) {
    if (!isChecked()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = isEnabled() ? kPressedFill : kPressedFill.lighter(140);
    painter.setPen(QPen(fill.darker(160), 2));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    // U+2713 CHECK MARK before the caption; in a narrow button, in its top-left corner.
    const QString marked = QStringLiteral("\u2713 ") + text();
    if (QFontMetrics(bold).horizontalAdvance(marked) <= width() - 6) {
        painter.drawText(rect(), Qt::AlignCenter, marked);
    } else {
        painter.drawText(rect(), Qt::AlignCenter, text());
        QFont small = bold;
        small.setPointSizeF(bold.pointSizeF() * 0.8);
        painter.setFont(small);
        painter.drawText(rect().adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("\u2713"));
    }
    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 2, 2);
    }
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace zv

#include "pages/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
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
    // Tells assistive technology that the name changed.
    label->setAccessibleName(name);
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
        PaintCurrentCellFrame(*painter, option);
    }
}

void PaintCurrentCellFrame(QPainter& painter, const QStyleOptionViewItem& option) {
    painter.save();
    painter.setPen(QPen(option.palette.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
    painter.restore();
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
    // A drawn check mark at the left, the caption bold in the rest.
    const qreal middle = height() / 2.0;
    QPainterPath tick;
    tick.moveTo(5, middle);
    tick.lineTo(8, middle + 3.5);
    tick.lineTo(14, middle - 4.5);
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    QFont bold = font();
    bold.setBold(true);
    const QRect textArea = rect().adjusted(15, 0, -2, 0);
    while (QFontMetrics(bold).horizontalAdvance(text()) > textArea.width() &&
           bold.pointSizeF() > 6) {
        bold.setPointSizeF(bold.pointSizeF() - 0.5);
    }
    painter.setFont(bold);
    painter.drawText(textArea, Qt::AlignCenter, text());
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

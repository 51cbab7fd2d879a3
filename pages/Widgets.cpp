/*
 * Helpers shared by the pages: they name controls for screen readers, read and fill 20-byte rows
 * of hex boxes, handle keys and drawing for table cell editing, draw a filled toggle button, and
 * keep the keyboard sensible while a command runs. NameValueDisplay stores a caption in a dynamic
 * property, and ShowValue reads it back to build the label's accessible name. TypeAhead holds key
 * presses for one window until Replay sends them on to the focus widget. DisabledWhileRunning and
 * BusyCursor undo their changes in their destructors. NameControl calls InstallFocusRing, so the
 * first named control creates the single application-wide ring follower.
 */
#include "pages/Widgets.h"

#include "hex/Hex.h"
#include "pages/Accessibility.h"
#include "pages/Contrast.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QWidget>

namespace zv {

namespace {
// The dynamic property that holds a value label's caption; ShowValue reads it, so NameValueDisplay
// must set it before its first ShowValue call.
const char* const kCaption = "zvCaption";
}  // namespace

void NameControl(QWidget* widget, const QString& systemName, const QString& accessibleName) {
    InstallAccessibleInterfaces();
    // Only the first call creates the follower; later calls find it and return.
    InstallFocusRing();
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
    // simplified() trims the ends and joins inner runs of whitespace, so "  A1\n B2 " gives
    // "caption: A1 B2", and a blank value leaves the caption alone.
    const QString shown = value.simplified();
    const QString name = shown.isEmpty() ? caption : caption + QStringLiteral(": ") + shown;
    // An unchanged name is not set again, so no name-change notice goes out.
    if (name == label->accessibleName()) {
        return;
    }
    // Tells assistive technology that the name changed.
    label->setAccessibleName(name);
}

QString IndexedName(const QString& name, int index) {
    // ("txtMessage", 19) gives "txtMessage(19)".
    return QStringLiteral("%1(%2)").arg(name).arg(index);
}

QLineEdit* ByteBox(const QString& name, const QString& accessibleName) {
    auto* box = new QLineEdit;
    // This only limits the length to a byte's two digits; it does not check that they are hex.
    box->setMaxLength(2);
    box->setFixedSize(kByteBoxWidth, kByteBoxHeight);
    box->setAlignment(Qt::AlignCenter);
    NameControl(box, name, accessibleName);
    return box;
}

std::array<QString, 20> BoxTexts(const std::array<QLineEdit*, 20>& row) {
    std::array<QString, 20> texts;
    for (int n = 0; n < 20; ++n) {
        texts[n] = row[n]->text();
    }
    return texts;
}

void ShowMessage(const std::array<QLineEdit*, 20>& row, const Message& message) {
    for (int n = 0; n < 20; ++n) {
        // Box n gets byte n of the message, so index and address match, as in BoxTexts.
        row[n]->setText(HexByte(message[n]));
    }
}

std::optional<QString> CellEditKey(const QKeyEvent& event) {
    // A chord with Ctrl, Alt or Meta is left to shortcuts; Shift is allowed, so Shift+B still
    // gives "B".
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
    // One typed character that is a hex digit, such as "b", opens the editor with that digit
    // already entered; any other key is left to the table.
    if (text.size() == 1 && HexDigitValue(text[0]) >= 0) {
        return text;
    }
    return std::nullopt;
}

void CurrentCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem plain = option;
    // The style is drawn from a copy without HasFocus, so it paints no focus rectangle of its own;
    // the original option still decides whether the frame is drawn.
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
    // A 2-pixel pen centred on a rectangle inset by 1 stays inside the cell, so neighbouring cells
    // do not paint over it.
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
    // A disabled pressed button is 40 % lighter but still filled, so it still reads as pressed.
    const QColor fill = isEnabled() ? kPressedFill : kPressedFill.lighter(140);
    painter.setPen(QPen(fill.darker(160), 2));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    // A drawn check mark at the left, the caption bold in the rest.
    const qreal middle = height() / 2.0;
    QPainterPath tick;
    // The tick is placed around the vertical middle, inside the 15 pixels on the left that
    // textArea leaves free.
    tick.moveTo(5, middle);
    tick.lineTo(8, middle + 3.5);
    tick.lineTo(14, middle - 4.5);
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    QFont bold = font();
    bold.setBold(true);
    const QRect textArea = rect().adjusted(15, 0, -2, 0);
    // The font shrinks in 0.5-point steps until the caption fits or reaches 6 points. For example,
    // a 9-point caption that is too wide at 9 and 8.5 is drawn at 8.
    while (QFontMetrics(bold).horizontalAdvance(text()) > textArea.width() &&
           bold.pointSizeF() > 6) {
        bold.setPointSizeF(bold.pointSizeF() - 0.5);
    }
    painter.setFont(bold);
    painter.drawText(textArea, Qt::AlignCenter, text());
    if (hasFocus()) {
        // The styled look is skipped while pressed, so the button draws its own dashed focus mark
        // inside the fill.
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 2, 2);
    }
}

TypeAhead::TypeAhead(QWidget* window) : window_(window) {
    // An application-wide filter sees each key before any widget of the window does.
    qApp->installEventFilter(this);
}

TypeAhead::~TypeAhead() {
    qApp->removeEventFilter(this);
}

bool TypeAhead::eventFilter(QObject* watched, QEvent* event) {
    // Once Replay has cleared keeping_, every event passes. Only key presses and releases aimed at
    // a widget of window_ are kept.
    if (!keeping_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || window_ == nullptr || widget->window() != window_) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The event is copied because Qt owns the original. Returning true stops it from reaching its
    // target now.
    keys_.push_back(std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(),
                                                key->text(), key->isAutoRepeat(),
                                                static_cast<ushort>(key->count())));
    return true;
}

void TypeAhead::Replay() {
    keeping_ = false;
    // The filter is removed before replaying, so the replayed keys are not caught again.
    qApp->removeEventFilter(this);
    std::vector<std::unique_ptr<QKeyEvent>> keys;
    keys.swap(keys_);
    for (const std::unique_ptr<QKeyEvent>& key : keys) {
        // The window can be destroyed by a replayed key; the QPointer then reads null and the
        // remaining keys are dropped.
        if (window_ == nullptr) {
            return;
        }
        // The focus widget is looked up for each key, so a key that moves the focus sends the keys
        // after it to the new widget.
        QWidget* target = window_->focusWidget();
        QApplication::sendEvent(target != nullptr ? target : window_.data(), key.get());
    }
}

DisabledWhileRunning::DisabledWhileRunning(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets) {
        widgets_.emplace_back(w);
        if (w->isEnabled() && w->window()->focusWidget() == w) {
            focused_ = w;
            // The window itself takes the keys meanwhile and does nothing with them.
            parking_ = w->window();
            parking_->setFocus(Qt::OtherFocusReason);
        }
    }
    // Controls are disabled only after the focus is parked, so Qt never moves the focus to the
    // next control.
    for (QWidget* w : widgets) {
        w->setEnabled(false);
    }
}

DisabledWhileRunning::~DisabledWhileRunning() {
    for (const QPointer<QWidget>& w : widgets_) {
        // Widgets destroyed while the command ran are null in their QPointers and are skipped.
        if (w != nullptr) {
            w->setEnabled(true);
        }
    }
    // The focus goes back only if the window still holds it itself; if the user moved it
    // elsewhere, it stays there.
    if (focused_ != nullptr && parking_ != nullptr && parking_->focusWidget() == parking_) {
        focused_->setFocus(Qt::OtherFocusReason);
    }
}

namespace {

// The focus frame Qt keeps beside a widget (out of the accessibility tree, transparent to the
// mouse, following the widget's moves), drawn as the ring in its margin.
class FocusRing final : public QFocusFrame {
public:
    FocusRing() { setObjectName(QStringLiteral("zvFocusRing")); }

    static bool Marks(const QWidget* widget) {
        if (widget == nullptr || widget->isWindow()) {
            return false;
        }
        // Item views are excluded because CurrentCellDelegate frames their current cell.
        if (qobject_cast<const QAbstractItemView*>(widget) != nullptr) {
            return false;  // the current cell has its frame
        }
        return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
               qobject_cast<const QLineEdit*>(widget) != nullptr ||
               qobject_cast<const QAbstractScrollArea*>(widget) != nullptr ||
               qobject_cast<const QLabel*>(widget) != nullptr ||
               qobject_cast<const QComboBox*>(widget) != nullptr;
    }

    // Passing null to setWidget detaches the frame, so no ring shows on controls it does not mark.
    void Follow(QWidget* now) { setWidget(Marks(now) ? now : nullptr); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (widget() == nullptr || parentWidget() == nullptr) {
            return;
        }
        QPainter painter(this);
        const QColor colour = FocusRingColour(parentWidget()->palette().color(QPalette::Window));
        // The frame is the widget grown by the style's focus-frame margin; the ring fills the
        // 2 pixels next to the widget.
        const QRect inner = widget()->geometry().translated(-geometry().topLeft());
        painter.setPen(QPen(colour, kWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // The rectangle grows by 1, and the 2-pixel pen is centred on it, so the ring covers the
        // two pixels just outside the widget's edge.
        painter.drawRect(
            QRectF(inner).adjusted(-kWidth / 2.0, -kWidth / 2.0, kWidth / 2.0, kWidth / 2.0));
    }

private:
    static constexpr int kWidth = 2;
};

}  // namespace

QColor FocusRingColour(const QColor& background) {
    static const QColor kOnLight{0, 84, 180};
    static const QColor kOnDark{255, 200, 0};
    // The colour with the higher contrast against the background wins, and a tie gives blue.
    return ContrastRatio(kOnLight, background) >= ContrastRatio(kOnDark, background) ? kOnLight
                                                                                     : kOnDark;
}

void InstallFocusRing() {
    // The ring lives beside the widget it marks and goes when that widget's parent goes (a trace
    // window closed); the follower makes a new one whenever it is needed.
    class Follower final : public QObject {
    public:
        explicit Follower(QObject* parent) : QObject(parent) {
            connect(qApp, &QApplication::focusChanged, this,
                    [this](QWidget*, QWidget* now) { Follow(now); });
            Follow(QApplication::focusWidget());
        }
        ~Follower() override {
            // A ring that is not attached to any parent is deleted here. A ring with a parent is
            // owned by that parent and is deleted with it, which nulls ring_.
            if (ring_ != nullptr && ring_->parent() == nullptr) {
                delete ring_;
            }
        }

    private:
        void Follow(QWidget* now) {
            // A new ring is made only once the focus reaches a widget that the ring marks.
            if (ring_ == nullptr) {
                if (!FocusRing::Marks(now)) {
                    return;
                }
                ring_ = new FocusRing;
            }
            ring_->Follow(now);
        }

        QPointer<FocusRing> ring_;
    };
    // The follower is parented to qApp, so it lasts as long as the application and is created at
    // most once.
    static QPointer<Follower> follower;
    if (follower == nullptr) {
        follower = new Follower(qApp);
    }
}

BusyCursor::BusyCursor() {
    // Qt keeps override cursors on a stack; the destructor's restore removes exactly this entry.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace zv

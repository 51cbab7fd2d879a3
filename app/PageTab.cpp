#include "app/PageTab.h"

#include "pages/Widgets.h"

#include <QLineEdit>
#include <QPainter>

namespace zv {

const QColor PageTab::kTextColor{224, 224, 224};
const QColor PageTab::kHoverColor{255, 0, 0};
const QColor PageTab::kBorderColor{192, 192, 192};
const QColor PageTab::kSelectedColor{255, 0, 0};
const QColor PageTab::kFillColor{64, 64, 64};

namespace {
constexpr int kRadius = 10;
// The text sits inside the widest border so that a selected border is never covered.
constexpr int kTextInset = 6;
}  // namespace

PageTab::PageTab(int index, const QString& text, QWidget* parent)
    : QWidget(parent), index_(index), text_(new QLineEdit(text, this)) {
    NameControl(this, QStringLiteral("shpPage(%1)").arg(index), text + QStringLiteral(" tab"));
    NameControl(text_, QStringLiteral("txtPage(%1)").arg(index), text);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);

    text_->setReadOnly(true);
    text_->setFrame(false);
    text_->setAlignment(Qt::AlignCenter);
    text_->setCursor(Qt::ArrowCursor);
    text_->setMouseTracking(true);
    text_->setContextMenuPolicy(Qt::NoContextMenu);
    // Keyboard users reach the tabs with Tab and switch pages with Space or Enter.
    text_->setFocusPolicy(Qt::TabFocus);
    QFont font;
    font.setFamilies({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(12);
    text_->setFont(font);
    SetHovered(false);
}

void PageTab::SetSelected(bool selected) {
    selected_ = selected;
    update();
}

void PageTab::SetHovered(bool hovered) {
    hovered_ = hovered;
    QPalette palette = text_->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, kFillColor);
        palette.setColor(group, QPalette::Text, TextColor());
        palette.setColor(group, QPalette::Highlight, kFillColor);
        palette.setColor(group, QPalette::HighlightedText, TextColor());
    }
    text_->setPalette(palette);
}

int PageTab::BorderWidth() const {
    return selected_ ? 4 : 1;
}

QColor PageTab::BorderColor() const {
    return selected_ ? kSelectedColor : kBorderColor;
}

QColor PageTab::TextColor() const {
    return hovered_ ? kHoverColor : kTextColor;
}

void PageTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = BorderWidth();
    QPen pen(BorderColor(), w);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(kFillColor);
    // The pen is centred on the outline: pull it in by half its width to keep it inside.
    const qreal half = w / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
}

void PageTab::resizeEvent(QResizeEvent*) {
    text_->setGeometry(rect().adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset));
}

}  // namespace zv

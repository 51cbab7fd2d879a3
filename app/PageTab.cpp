#include "app/PageTab.h"

#include "pages/Widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPainter>

namespace zv {

const QColor PageTab::kTextColor{224, 224, 224};
const QColor PageTab::kHoverColor{255, 0, 0};
const QColor PageTab::kBorderColor{192, 192, 192};
const QColor PageTab::kSelectedColor{255, 0, 0};
const QColor PageTab::kFillColor{64, 64, 64};
const QColor PageTab::kFocusColor{255, 220, 0};

namespace {
constexpr int kRadius = 10;
// The text sits inside the widest border so that a selected border is never covered.
constexpr int kTextInset = 6;

// A page tab as assistive technology sees it: role, selected state and a Press that switches
// to its page, like a click.
class PageTabInterface final : public QAccessibleWidget {
public:
    explicit PageTabInterface(PageTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    PageTab* tab() const { return static_cast<PageTab*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return tab()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tab()->selected();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            emit tab()->pressed(tab()->index());
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* TabInterfaces(const QString& className, QObject* object) {
    if (className == QLatin1String("zv::PageTab")) {
        return new PageTabInterface(static_cast<PageTab*>(object));
    }
    if (className == QLatin1String("zv::FocusTarget")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    }
    if (className == QLatin1String("zv::PageTabList")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTabList);
    }
    return nullptr;
}

void InstallTabInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(TabInterfaces);
        return true;
    }();
    (void)installed;
}
}  // namespace

FocusTarget::FocusTarget(QWidget* parent) : QWidget(parent) {
    InstallTabInterfaces();
    // Only the program puts the focus here (setFocus works whatever the policy).
    setFocusPolicy(Qt::NoFocus);
}

PageTabList::PageTabList(QWidget* parent) : QWidget(parent) {
    InstallTabInterfaces();
    NameControl(this, QStringLiteral("PageTabList"), QStringLiteral("Pages"));
}

PageTab::PageTab(int index, const QString& text, QWidget* parent)
    : QWidget(parent), index_(index), text_(new QLineEdit(text, this)) {
    InstallTabInterfaces();
    NameControl(this, QStringLiteral("shpPage(%1)").arg(index), text);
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
    // Keyboard users reach the tabs with Tab and switch pages with Space or Enter. The tab,
    // not its text, takes the focus: it is what assistive technology knows as the page tab.
    setFocusPolicy(Qt::TabFocus);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setFocusProxy(this);
    QFont font;
    font.setFamilies({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(12);
    text_->setFont(font);
    SetHovered(false);
}

QString PageTab::text() const {
    return text_->text();
}

void PageTab::SetSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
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
    if (hasFocus()) {
        // The focus mark: a dashed yellow ring between the border and the text.
        painter.setPen(QPen(kFocusColor, 2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), kRadius - 4, kRadius - 4);
    }
}

void PageTab::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    QFont font = text_->font();
    font.setUnderline(true);
    text_->setFont(font);
    update();
}

void PageTab::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    QFont font = text_->font();
    font.setUnderline(false);
    text_->setFont(font);
    update();
}

void PageTab::resizeEvent(QResizeEvent*) {
    text_->setGeometry(rect().adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset));
}

}  // namespace zv

#pragma once

#include <QColor>
#include <QWidget>

class QLineEdit;

namespace zv {

// The column that holds the page tabs: a tab list for assistive technology.
class PageTabList : public QWidget {
    Q_OBJECT
public:
    explicit PageTabList(QWidget* parent = nullptr);
};

// Where a click on a page tab leaves the keyboard focus, so that no tab shows a caret: a tiny
// widget behind the first tab, named after the page shown. Not a control: Tab passes it by and
// assistive technology sees a pane, not a button.
class FocusTarget : public QWidget {
    Q_OBJECT
public:
    explicit FocusTarget(QWidget* parent = nullptr);
};

// One page tab: the rounded rectangle shpPage(k) with the read-only, borderless, centred text
// txtPage(k) on it. Only draws; the main window decides what hover and clicks do. Takes the
// keyboard focus itself (the text only passes it on) and shows a focus mark when it has it; to
// assistive technology it is a page tab with its selected state and a Press action.
class PageTab : public QWidget {
    Q_OBJECT
public:
    PageTab(int index, const QString& text, QWidget* parent = nullptr);

    int index() const { return index_; }
    QLineEdit* textBox() { return text_; }
    QString text() const;

    void SetSelected(bool selected);  // red 4-pixel border, or the light-grey 1-pixel one
    void SetHovered(bool hovered);    // red text, or light grey

    bool selected() const { return selected_; }
    int BorderWidth() const;
    QColor BorderColor() const;
    QColor TextColor() const;

    static const QColor kTextColor;      // light grey
    static const QColor kHoverColor;     // red
    static const QColor kBorderColor;    // light grey
    static const QColor kSelectedColor;  // red
    static const QColor kFillColor;      // dark grey

    static const QColor kFocusColor;  // yellow

signals:
    // The accessible Press action: the same as a click on the tab.
    void pressed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int index_;
    QLineEdit* text_;
    bool selected_ = false;
    bool hovered_ = false;
};

}  // namespace zv

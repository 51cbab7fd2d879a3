/*
 * Serves as both the start-up splash and the modal About box. The constructor paints the banner,
 * the icon and the round OK picture, lays out the labels, and calls Reload; showEvent calls Reload
 * again, so the texts and the build date are refilled every time the box appears. The build date
 * is the modification time of the program file, which is the running executable when none is
 * given. It is written as month, day and four-digit year, joined by the separator of the system's
 * short date format. Clicking the OK picture, pressing Space on it or pressing Enter beeps through
 * Messages and accepts the dialog.
 */
#include "app/AboutBox.h"

#include "app/ProgramIcon.h"

#include "messages/Messages.h"
#include "pages/Widgets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace zv {

namespace {

// Outer margin and spacing between the box's parts, in pixels; the banner's width is derived from
// it.
constexpr int kMargin = 7;
// Minimum width of the box. The banner fills what is left beside the 48-pixel icon: 420 - 3*7 - 48
// = 351 pixels.
constexpr int kWidth = 420;

const QString kLegalNotice = QStringLiteral(
    "Copyright (C) the zv3840 evaluation software developers. For evaluating zv3840 devices "
    "only; provided as is, without warranty of any kind.");
const QString kComments = QStringLiteral(
    "Finds zv3840 devices on the single-wire bus, reads and programs their memories, status "
    "bytes and secret key, and checks their digest against the PC's.");

// Paints a rounded strip with a left-to-right gradient. A square-wave polyline runs in its right
// half, and the product name is drawn in its left half, bold, at half the strip's height.
QPixmap Banner(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width, 0);
    fill.setColorAt(0.0, QColor(20, 40, 90));
    fill.setColorAt(1.0, QColor(0, 128, 128));
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width, height), 6, 6);
    p.fillPath(outline, fill);
    // A single-wire bus trace: reset, then a few time slots.
    QPen wave(QColor(255, 255, 255, 150), 2);
    p.setPen(wave);
    const int hi = height / 4;
    const int lo = height - height / 4;
    QPolygon trace;
    // The wave starts at the middle of the strip, so it does not run under the name drawn in the
    // left half.
    int x = width / 2;
    trace << QPoint(x, hi);
    // Widths of the successive levels, in pixels. The loop stops early once x passes 8 pixels from
    // the right edge, so a narrow banner simply shows fewer of them.
    const int steps[] = {18, 6, 10, 4, 14, 4, 6, 12, 4, 14, 8, 4, 16};
    bool high = true;
    // Each step adds a vertical edge: a point at the current level, a flip, then a point at the
    // new level at the same x, before x moves on. With a 351-pixel banner, the first step gives
    // (175,hi) and (175,lo), then x becomes 193.
    for (int step : steps) {
        trace << QPoint(x, high ? hi : lo);
        high = !high;
        trace << QPoint(x, high ? hi : lo);
        x += step;
        if (x > width - 8) {
            break;
        }
    }
    // Finishes the wave with a flat run at the last level, up to 8 pixels from the right edge.
    trace << QPoint(width - 8, high ? hi : lo);
    p.drawPolyline(trace);
    QFont font;
    font.setBold(true);
    font.setPixelSize(height / 2);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(12, 0, width / 2, height), Qt::AlignVCenter | Qt::AlignLeft, kProductName);
    return pixmap;
}

// A green disc, lit from its upper left by the radial gradient, with OK centred in white at a
// third of the size. The 2-pixel inset keeps the 2-pixel outline inside the pixmap.
QPixmap OkPicture(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient fill(size * 0.35, size * 0.3, size * 0.7);
    fill.setColorAt(0.0, QColor(120, 220, 120));
    fill.setColorAt(1.0, QColor(0, 130, 40));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0, 90, 30), 2));
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    QFont font;
    font.setBold(true);
    font.setPixelSize(size / 3);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("OK"));
    return pixmap;
}

// A centred, word-wrapped label named through NameValueDisplay. A pointSize of 0 or less keeps the
// label's default font size.
QLabel* CentredLabel(const QString& name, const QString& accessible, int pointSize,
                     QWidget* parent) {
    auto* label = new QLabel(parent);
    NameValueDisplay(label, name, accessible);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        label->setFont(font);
    }
    return label;
}

}  // namespace

// Built from the version constants in the header, so the current ones give "Version 1.1.2".
QString RevisionText() {
    return QStringLiteral("Version %1.%2.%3")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionRevision);
}

// Returns the first character that is outside quoted literal text and is neither a letter, a digit
// nor a space. A quote only toggles the quoted state and is never returned. "dd.MM.yyyy" gives
// ".", "yyyy-MM-dd" gives "-", and a format with no such character gives "/".
QString DateSeparator(const QString& shortDateFormat) {
    bool quoted = false;
    for (const QChar c : shortDateFormat) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted || c.isLetterOrNumber() || c.isSpace()) {
            continue;
        }
        return QString(c);
    }
    return QStringLiteral("/");
}

// Always month, day, year in that order, whatever order the locale uses; only the separator
// follows the locale. The year is zero-padded, so a three-digit year still prints as four digits.
QString UpdateDateText(const QDate& date, const QString& separator) {
    return QStringLiteral("Last Updated ") + date.toString(QStringLiteral("MM")) + separator +
           date.toString(QStringLiteral("dd")) + separator +
           QString::number(date.year()).rightJustified(4, QLatin1Char('0'));
}

QPixmap ProgramIcon(int size) {
    return ProgramIconSet().pixmap(size);
}

// Strong focus lets Tab reach the picture so Space can press it; paintEvent then draws a dotted
// frame.
PictureButton::PictureButton(const QPixmap& picture, QWidget* parent)
    : QAbstractButton(parent), picture_(picture) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// The preferred size is exactly the picture's, so the layout gives the button no extra room.
QSize PictureButton::sizeHint() const {
    return picture_.size();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Centres the picture in whatever size the layout gives. If the button is smaller than the
    // picture, the offset goes negative and the edges are clipped.
    const QPoint at((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
    p.drawPixmap(at, picture_);
    if (hasFocus()) {
        p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
        // The rect is shrunk by one pixel on the right and bottom, so the 1-pixel pen stays inside
        // the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// An empty programFile falls back to the running executable, whose modification time then serves
// as the build date. CustomizeWindowHint with only the title and close hints leaves the title bar
// without other buttons.
AboutBox::AboutBox(Messages& messages, const QString& programFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      messages_(messages),
      programFile_(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile) {
    NameControl(this, QStringLiteral("frmAbout"), QStringLiteral("About ") + kProductName);
    // Gives a white background and black text whatever the platform theme; autoFillBackground
    // makes the Window colour actually get painted.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);

    auto* image1 = new QLabel(this);
    NameControl(image1, QStringLiteral("Image1"), QStringLiteral("Program icon"));
    image1->setPixmap(ProgramIcon(48));
    auto* image2 = new QLabel(this);
    NameControl(image2, QStringLiteral("Image2"), QStringLiteral("zv3840 banner"));
    // The banner takes the width left beside the 48-pixel icon: kWidth less three margins and the
    // icon.
    image2->setPixmap(Banner(kWidth - 3 * kMargin - 48, 48));

    description_ =
        CentredLabel(QStringLiteral("Description"), QStringLiteral("Description"), 12, this);
    revision_ = CentredLabel(QStringLiteral("RevisionLabel"), QStringLiteral("Version"), 12, this);
    aboutOk_ = new PictureButton(OkPicture(64), this);
    NameControl(aboutOk_, QStringLiteral("AboutOK"), QStringLiteral("OK"));
    aboutOk_->setToolTip(QStringLiteral("Close"));
    badPath_ = new QLabel(this);
    NameValueDisplay(badPath_, QStringLiteral("badpathlabel"), QStringLiteral("Build date error"));
    // The error label uses 80% of the default font size. It stays empty unless Reload finds no
    // date.
    QFont small = badPath_->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    badPath_->setFont(small);
    badPath_->setWordWrap(true);
    updateDate_ = CentredLabel(QStringLiteral("UpdateDate"), QStringLiteral("Build date"), 0, this);
    legal_ =
        CentredLabel(QStringLiteral("LegalCopyright"), QStringLiteral("Legal notice"), 0, this);
    comments_ = CentredLabel(QStringLiteral("comments"), QStringLiteral("Comments"), 0, this);

    auto* top = new QHBoxLayout;
    top->setSpacing(kMargin);
    top->addWidget(image1);
    top->addWidget(image2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->addLayout(top);
    layout->addSpacing(4);
    layout->addWidget(description_);
    layout->addWidget(revision_);
    layout->addSpacing(4);
    layout->addWidget(aboutOk_, 0, Qt::AlignHCenter);
    layout->addWidget(badPath_);
    layout->addWidget(updateDate_);
    layout->addWidget(legal_);
    layout->addWidget(comments_);
    // SetFixedSize pins the box to its layout's size hint, so the box follows wrapped text but
    // cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(kWidth);

    // Mouse clicks, Space on the focused picture, and Enter through keyPressEvent all arrive here.
    connect(aboutOk_, &QAbstractButton::clicked, this, &AboutBox::ClickPicture);
    // Fills the texts once now; showEvent refills them on each later show.
    Reload();
}

void AboutBox::Reload() {
    // Clears the error first, so a date found now leaves no message from an earlier show.
    ShowValue(badPath_, QString());
    setWindowTitle(QStringLiteral("About ") + kProductName);
    ShowValue(description_, kDescription);
    ShowValue(revision_, RevisionText());
    ShowValue(legal_, kLegalNotice);
    ShowValue(comments_, kComments);

    const QFileInfo info(programFile_);
    // A missing file and an unreadable time both leave an invalid QDateTime, and either one takes
    // the error branch.
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (modified.isValid()) {
        // The separator is read from the system locale's short format on every reload.
        const QString separator = DateSeparator(QLocale::system().dateFormat(QLocale::ShortFormat));
        ShowValue(updateDate_, UpdateDateText(modified.date(), separator));
    } else {
        // The message separates a file that does not exist from one whose time could not be read.
        ShowValue(badPath_, info.exists()
                                ? QStringLiteral("Cannot read the date of %1.").arg(programFile_)
                                : QStringLiteral("File not found: %1").arg(programFile_));
        ShowValue(updateDate_, QStringLiteral("Last Updated unknown"));
    }
}

void AboutBox::showEvent(QShowEvent* event) {
    // QDialog centres the box on the screen each time it is shown.
    Reload();
    // Reload runs before the base handler, so the texts are in place before the box is painted.
    QDialog::showEvent(event);
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
    // Enter closes the box as Space on its picture and Escape do: the picture is its OK button,
    // which a dialog's Enter would press were it a push button.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // Keypad Enter arrives with KeypadModifier set, so both modifier states count. Enter with
        // any other modifier falls through to QDialog.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            aboutOk_->click();
            return;
        }
    }
    // Escape and every other key keep QDialog's handling, which rejects the dialog on Escape.
    QDialog::keyPressEvent(event);
}

void AboutBox::ClickPicture() {
    messages_.Beep();
    // Ends a modal "&About" as well as hiding the splash.
    accept();
}

}  // namespace zv

#include "pages/DataTable.h"

#include "hex/Hex.h"
#include "pages/CellAddress.h"
#include "pages/Contrast.h"
#include "pages/Widgets.h"

#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <memory>

namespace zv {

namespace {

// Marks the heading cell that shows the nibble picture.
constexpr int kNibbleRole = Qt::UserRole + 1;

// Column widths and row heights: a data column holds two digits, the label columns of the OTP
// tables about twice that; the heading row is a little taller than the data rows.
constexpr int kDataColumnWidth = 30;
constexpr int kLabelColumnWidth = 58;
constexpr int kHeadingRowHeight = 28;
constexpr int kDataRowHeight = 22;

// Draws the nibble picture: "lsn" with an arrow to the right along the top (the column heading
// is the low nibble), "msn" with an arrow down at the left (the row label is the high nibble).
void PaintNibblePicture(QPainter& painter, const QRect& cell, const QColor& ink) {
    const QRect r = cell.adjusted(3, 2, -3, -2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPointSizeF(std::max(5.0, font.pointSizeF() * 0.75));
    painter.setFont(font);
    painter.setPen(QPen(ink, 1));
    const QFontMetrics fm(font);
    const int textHeight = fm.ascent();

    auto arrowHead = [&](QPointF tip, QPointF dir) {
        const QPointF side(-dir.y(), dir.x());
        QPainterPath head;
        head.moveTo(tip);
        head.lineTo(tip - dir * 4 + side * 2.5);
        head.lineTo(tip - dir * 4 - side * 2.5);
        head.closeSubpath();
        painter.fillPath(head, ink);
    };

    // lsn, top right, arrow pointing right.
    const int lsnWidth = fm.horizontalAdvance(QStringLiteral("lsn"));
    const qreal arrowX = r.left() + fm.horizontalAdvance(QStringLiteral("msn")) + 3;
    const int lsnX = static_cast<int>(arrowX) + 5;
    const int topBase = r.top() + textHeight;
    painter.drawText(QPoint(lsnX, topBase), QStringLiteral("lsn"));
    const qreal arrowY = r.top() + textHeight / 2.0;
    const QPointF rightTip(r.right(), arrowY);
    painter.drawLine(QPointF(lsnX + lsnWidth + 2, arrowY), rightTip);
    arrowHead(rightTip, QPointF(1, 0));

    // msn, bottom left, arrow pointing down.
    const int bottomBase = r.bottom();
    painter.drawText(QPoint(r.left(), bottomBase), QStringLiteral("msn"));
    const QPointF downTip(arrowX, r.bottom());
    painter.drawLine(QPointF(arrowX, arrowY + 2), downTip);
    arrowHead(downTip, QPointF(0, 1));
    painter.restore();
}

// Laid-out cell texts, shared by the tables alive at a time (all in one font, drawn on the
// window's thread) and gone with the last of them, before the application's fonts are.
struct CellTextLayouts {
    QHash<QString, QStaticText> laid;
    std::optional<QFont> font;  // the painter's font they were laid out for

    static std::shared_ptr<CellTextLayouts> Shared() {
        static std::weak_ptr<CellTextLayouts> shared;
        std::shared_ptr<CellTextLayouts> layouts = shared.lock();
        if (!layouts) {
            layouts = std::make_shared<CellTextLayouts>();
            shared = layouts;
        }
        return layouts;
    }
};

// Every cell of a memory table is centred plain text on an optional background (or the run
// mark), never selected. Drawn here from cached glyph layouts rather than through the style,
// whose text layout of each cell on every paint was most of the cost of a read's cell flashes.
class MemoryCellDelegate final : public CurrentCellDelegate {
public:
    explicit MemoryCellDelegate(DataTable* table)
        : CurrentCellDelegate(table), table_(*table), layouts_(CellTextLayouts::Shared()) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        std::optional<QColor> fill;  // a fixed colour under the text, not the palette's
        if (table_.IsRunMarked(index)) {
            fill = kRunMarkColor;
        } else if (const QVariant background = index.data(Qt::BackgroundRole);
                   background.isValid()) {
            fill = qvariant_cast<QBrush>(background).color();
        }
        if (fill) {
            painter->fillRect(option.rect, *fill);
        }
        const QVariant fontData = index.data(Qt::FontRole);
        const QFont font = fontData.isValid() ? qvariant_cast<QFont>(fontData) : option.font;
        QPalette::ColorGroup group = QPalette::Disabled;
        if (option.state & QStyle::State_Enabled) {
            group = option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
        }
        const QVariant foreground = index.data(Qt::ForegroundRole);
        QColor ink = foreground.isValid() ? qvariant_cast<QBrush>(foreground).color()
                                          : option.palette.color(group, QPalette::Text);
        // A dark palette's light text on the light heading shade or the yellow run mark would
        // vanish: there the text (the red page number too) darkens just enough to be read. A
        // light palette keeps the colours as they are.
        if (fill && IsDarkPalette(option.palette)) {
            ink = ReadableOn(ink, *fill, RequiredContrast(font));
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            DrawCentred(*painter, option, font, ink, text);
        }
        if (index.data(kNibbleRole).toBool()) {
            PaintNibblePicture(*painter, option.rect, ink);
        }
        // The current cell shows its frame only while the table has the focus, so that
        // otherwise only the run colours stand out.
        if (option.state & QStyle::State_HasFocus) {
            PaintCurrentCellFrame(*painter, option);
        }
    }

private:
    void DrawCentred(QPainter& painter, const QStyleOptionViewItem& option, const QFont& font,
                     const QColor& ink, const QString& text) const {
        painter.setFont(font);
        painter.setPen(ink);
        // Kept for the painter's own font (resolved for the screen), or the first draw of each
        // would lay it out again; laid out again when that font changes. Every byte's text is
        // laid out at once, so that a read does not pay for it cell by cell. Cells in another
        // font (a page number while its page is read) are laid out each time.
        QStaticText once;
        const QStaticText* laid = &once;
        if (font == option.font) {
            CellTextLayouts& layouts = *layouts_;
            if (!layouts.font || painter.font() != *layouts.font ||
                layouts.laid.size() > kMaxCached) {
                layouts.laid.clear();
                layouts.font = painter.font();
                for (int value = 0; value <= 0xFF; ++value) {
                    Laid(layouts, HexByte(value));
                }
            }
            laid = &Laid(layouts, text);
        } else {
            once = Prepared(text, painter.font());
        }
        // Where the style puts centred text: across to the fraction of a pixel, down to a pixel.
        const QSizeF size = laid->size();
        const QRect line =
            QStyle::alignedRect(option.direction, Qt::AlignCenter, size.toSize(), option.rect);
        const qreal left = option.rect.left() + (option.rect.width() - size.width()) / 2.0;
        painter.drawStaticText(QPointF(left, line.top()), *laid);
    }

    static QStaticText Prepared(const QString& text, const QFont& font) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        return laid;
    }

    static const QStaticText& Laid(CellTextLayouts& layouts, const QString& text) {
        auto found = layouts.laid.find(text);
        if (found == layouts.laid.end()) {
            found = layouts.laid.insert(text, Prepared(text, *layouts.font));
        }
        return *found;
    }

    static constexpr qsizetype kMaxCached = 1024;
    const DataTable& table_;
    std::shared_ptr<CellTextLayouts> layouts_;
};

QString NibbleText(int n) {
    return HexDigits(n);
}

}  // namespace

DataTable::DataTable(MemoryArea area, const QString& systemName, const QString& accessibleName,
                     const QString& editorName, QWidget* parent)
    : QTableWidget(TableRows(area), TableColumns(area), parent),
      area_(area),
      // Beside the table rather than in its viewport, so that it is in the accessibility tree.
      editor_(new QLineEdit(parent != nullptr ? parent : viewport())) {
    NameControl(this, systemName, accessibleName);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setItemDelegate(new MemoryCellDelegate(this));

    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            auto* item = new QTableWidgetItem();
            item->setFlags(Qt::ItemIsEnabled);
            item->setTextAlignment(Qt::AlignCenter);
            setItem(row, column, item);
        }
    }
    BuildHeadings();
    FitSize();

    NameControl(editor_, editorName, accessibleName + QStringLiteral(", new byte value"));
    editor_->setFrame(false);
    editor_->hide();
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::returnPressed, this, &DataTable::editorEntered);
}

void DataTable::BuildHeadings() {
    const int first = FirstDataColumn(area_);
    auto shade = [](QTableWidgetItem* cell) { cell->setBackground(kHeadingShade); };

    for (int column = 0; column < columnCount(); ++column) {
        shade(item(0, column));
    }
    for (int row = 1; row < rowCount(); ++row) {
        shade(item(row, 0));
    }
    // The hidden headers are what assistive technology reads for a cell: the address nibbles
    // as the heading row and the row labels show them.
    QStringList columnHeaders;
    for (int column = 0; column < first; ++column) {
        columnHeaders << QString();
    }
    for (int n = 0; n < 16; ++n) {
        item(0, first + n)->setText(NibbleText(n));
        columnHeaders << NibbleText(n);
    }
    setHorizontalHeaderLabels(columnHeaders);
    QStringList rowHeaders{QString()};
    for (int row = 1; row < rowCount(); ++row) {
        rowHeaders << NibbleText(row - 1);
    }
    setVerticalHeaderLabels(rowHeaders);
    QTableWidgetItem* nibble = item(0, first - 1);
    nibble->setData(kNibbleRole, true);
    nibble->setToolTip(QStringLiteral("Row: most significant nibble; column: least significant"));

    if (area_ == MemoryArea::Eeprom) {
        item(1, 0)->setText(QStringLiteral("0"));
        return;
    }
    item(0, 0)->setText(QStringLiteral("Page"));
    // Page numbers in column 0, one per two rows, merged; row labels in column 1 (unshaded).
    const int firstPage = area_ == MemoryArea::Page4 ? 4 : 0;
    for (int row = 1; row < rowCount(); ++row) {
        item(row, 0)->setText(QString::number(firstPage + (row - 1) / 2));
        item(row, 1)->setText(NibbleText(row - 1));
    }
    for (int row = 1; row < rowCount(); row += 2) {
        setSpan(row, 0, 2, 1);
    }
}

void DataTable::FitSize() {
    const int first = FirstDataColumn(area_);
    for (int column = 0; column < columnCount(); ++column) {
        setColumnWidth(column, column < first ? kLabelColumnWidth : kDataColumnWidth);
    }
    setRowHeight(0, kHeadingRowHeight);
    for (int row = 1; row < rowCount(); ++row) {
        setRowHeight(row, kDataRowHeight);
    }
    const int frame = 2 * frameWidth();
    setFixedSize(horizontalHeader()->length() + frame, verticalHeader()->length() + frame);
}

int DataTable::bytes() const {
    return TableBytes(area_);
}

QTableWidgetItem* DataTable::ItemAt(int address) const {
    const CellPos pos = CellOfAddress(area_, address);
    return item(pos.row, pos.column);
}

void DataTable::SetRunMark(std::optional<int> address) {
    if (address == runMark_) {
        return;
    }
    for (const std::optional<int>& repaint : {runMark_, address}) {
        if (repaint) {
            viewport()->update(visualItemRect(ItemAt(*repaint)));
        }
    }
    runMark_ = address;
}

bool DataTable::IsRunMarked(const QModelIndex& index) const {
    if (!runMark_) {
        return false;
    }
    const CellPos pos = CellOfAddress(area_, *runMark_);
    return index.row() == pos.row && index.column() == pos.column;
}

QTableWidgetItem* DataTable::PageNumberItem(int page) const {
    const int row = area_ == MemoryArea::Otp ? 2 * page + 1 : 1;
    return item(row, 0);
}

QString DataTable::Text(int address) const {
    return ItemAt(address)->text();
}

QStringList DataTable::Texts() const {
    QStringList out;
    for (int address = 0; address < bytes(); ++address) {
        out << Text(address);
    }
    return out;
}

void DataTable::SetText(int address, const QString& text) {
    QTableWidgetItem* cell = ItemAt(address);
    cell->setText(text);
    cell->setTextAlignment(Qt::AlignCenter);
}

void DataTable::OpenEditor(int address) {
    const QRect cell = visualItemRect(ItemAt(address));
    // The edited cell is the current one, where the keyboard goes on when the editor closes.
    const CellPos pos = CellOfAddress(area_, address);
    setCurrentCell(pos.row, pos.column);
    editedAddress_ = address;
    editor_->clear();
    // Just inside the cell's top-left corner, so the grid line stays visible.
    const QPoint at = viewport()->mapTo(editor_->parentWidget(), cell.topLeft());
    editor_->setGeometry(QRect(at, cell.size()).adjusted(1, 1, 0, 0));
    editor_->show();
    editor_->raise();
    editor_->setFocus(Qt::MouseFocusReason);
}

void DataTable::CloseEditor() {
    const std::optional<int> edited = editedAddress_;
    editedAddress_.reset();
    // Moving the focus off the editor comes back here as a focus loss.
    if (closing_ || editor_->isHidden()) {
        return;
    }
    closing_ = true;
    // Closed by Enter, Escape, a refusal or an error message, the editor still holds its
    // window's focus (a message box only borrows it): the keyboard goes on from the edited cell
    // of this table. Hidden with the focus, it would pass it to the next control, and the next
    // keys would edit another table. A click elsewhere has already taken the focus.
    if (edited && window()->focusWidget() == editor_) {
        const CellPos pos = CellOfAddress(area_, *edited);
        setCurrentCell(pos.row, pos.column);
        setFocus(Qt::OtherFocusReason);
    }
    editor_->hide();
    closing_ = false;
}

bool DataTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        switch (event->type()) {
            case QEvent::FocusIn:
                emit editorFocused();
                break;
            case QEvent::FocusOut:
                // Whatever was typed is dropped.
                CloseEditor();
                break;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                    CloseEditor();
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

void DataTable::keyPressEvent(QKeyEvent* event) {
    if (const std::optional<QString> typed = CellEditKey(*event)) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            emit cellKeyed(current.row(), current.column(), *typed);
        }
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void DataTable::focusInEvent(QFocusEvent* event) {
    // Arriving from the keyboard, start on the first byte rather than on the "Page" heading.
    if (!currentIndex().isValid()) {
        setCurrentCell(1, FirstDataColumn(area_));
    }
    QTableWidget::focusInEvent(event);
}

// --- run colours ---

CellMark::CellMark(DataTable& table, int address) : table_(table) {
    table_.SetRunMark(address);
}

CellMark::~CellMark() {
    table_.SetRunMark(std::nullopt);
}

PageNumberMark::PageNumberMark(QTableWidgetItem* item)
    : item_(item), font_(item->data(Qt::FontRole)) {
    QFont bold = item->font();
    bold.setBold(true);
    item_->setFont(bold);
    item_->setForeground(kPageNumberReadColor);
}

PageNumberMark::~PageNumberMark() {
    item_->setData(Qt::FontRole, font_);
    item_->setData(Qt::ForegroundRole, QVariant());
}

}  // namespace zv

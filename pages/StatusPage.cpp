#include "pages/StatusPage.h"

#include "device/Device.h"
#include "hex/Hex.h"
#include "messages/Messages.h"
#include "ops/StatusOps.h"
#include "pages/PageCommand.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTableWidget>

#include <optional>

namespace zv {

namespace {

constexpr int kStatusRows = kStatusBytes;
constexpr int kDataColumn = 1;
// Row r shows status address r - 1; the rows after the last writable address are never written.
constexpr int kLastWritableRow = kLastWritableStatus + 1;

// The Description column, by status address.
constexpr std::array<const char*, kStatusRows> kDescriptions = {{
    "Page Lock",
    "Redirection for Page 0",
    "Redirection for Page 1",
    "Redirection for Page 2",
    "Redirection for Page 3",
    "Redirection for Page 4",
    "Key Index",
    "Reserved",
}};

// Index order of chkWriteProtectionBits: the named bits of status byte 0x00, bit 0 first (bit 5
// has no name and no button).
constexpr std::array<int, 7> kProtectionBits = [] {
    std::array<int, 7> bits{};
    std::size_t index = 0;
    for (int bit = 0; bit < static_cast<int>(kPageLockBits.size()); ++bit) {
        if (kPageLockBits[static_cast<std::size_t>(bit)].name[0] != '\0') {
            bits[index++] = bit;
        }
    }
    return bits;
}();

const NamedBit& ProtectionBit(int index) {
    return kPageLockBits[static_cast<std::size_t>(
        kProtectionBits[static_cast<std::size_t>(index)])];
}

const QString kCannotClear = QStringLiteral("This bit cannot be cleared once programmed.");

// The buttons under their heading, in bit order (bit 7 at the left, a gap where bit 5 would
// be), each joined to the heading by a drawn line.
class ProtectionBitsPanel : public QWidget {
public:
    static constexpr int kSlotWidth = 72;
    static constexpr int kButtonWidth = 64;
    static constexpr int kButtonHeight = 28;
    static constexpr int kHeadingHeight = 20;
    static constexpr int kBarY = 36;
    static constexpr int kButtonY = 54;

    ProtectionBitsPanel(std::array<QPushButton*, 7>& buttons, QWidget* parent)
        : QWidget(parent), buttons_(buttons) {
        heading_ = new QLabel(QStringLiteral("Write Protection Bits"), this);
        heading_->setAlignment(Qt::AlignCenter);
        QFont font = heading_->font();
        font.setBold(true);
        heading_->setFont(font);
        heading_->setGeometry(0, 0, 8 * kSlotWidth, kHeadingHeight);
        for (int index = 0; index < 7; ++index) {
            const int slot = 7 - kProtectionBits[index];
            buttons_[index]->setParent(this);
            buttons_[index]->setGeometry(slot * kSlotWidth + (kSlotWidth - kButtonWidth) / 2,
                                         kButtonY, kButtonWidth, kButtonHeight);
        }
        setFixedSize(8 * kSlotWidth, kButtonY + kButtonHeight + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        const int middle = width() / 2;
        painter.drawLine(middle, kHeadingHeight, middle, kBarY);
        int left = width();
        int right = 0;
        for (QPushButton* button : buttons_) {
            const int x = button->geometry().center().x();
            left = std::min(left, x);
            right = std::max(right, x);
            painter.drawLine(x, kBarY, x, kButtonY);
        }
        painter.drawLine(left, kBarY, right, kBarY);
    }

private:
    std::array<QPushButton*, 7>& buttons_;
    QLabel* heading_;
};

}  // namespace

StatusPage::StatusPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    NameControl(this, QStringLiteral("picStatus"), QStringLiteral("STATUS page"));

    gStatus_ = new QTableWidget(kStatusRows + 1, 3, this);
    NameControl(gStatus_, QStringLiteral("gStatus"), QStringLiteral("Status bytes"));
    gStatus_->horizontalHeader()->hide();
    gStatus_->verticalHeader()->hide();
    gStatus_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gStatus_->setSelectionMode(QAbstractItemView::SingleSelection);
    gStatus_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gStatus_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gStatus_->setWordWrap(true);
    // Tab and Shift+Tab leave the table; the arrows move its current cell.
    gStatus_->setTabKeyNavigation(false);
    gStatus_->setItemDelegate(new CurrentCellDelegate(gStatus_));
    gStatus_->installEventFilter(this);
    const std::array<int, 3> widths = {70, 60, 190};
    for (int column = 0; column < 3; ++column) {
        gStatus_->setColumnWidth(column, widths[column]);
    }
    auto cell = [this](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        gStatus_->setItem(row, column, item);
        return item;
    };
    const std::array<QString, 3> headings = {QStringLiteral("Address (Hex)"),
                                             QStringLiteral("Data"), QStringLiteral("Description")};
    for (int column = 0; column < 3; ++column) {
        QTableWidgetItem* item = cell(0, column, headings[column]);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    gStatus_->setRowHeight(0, 38);
    // The hidden headers are what assistive technology reads for a cell: the row's address.
    QStringList rowHeaders{QString()};
    for (int row = 1; row <= kStatusRows; ++row) {
        const QString address = HexByte(row - 1);
        cell(row, 0, address);
        cell(row, kDataColumn, QString());
        cell(row, 2, QLatin1String(kDescriptions[row - 1]));
        gStatus_->setRowHeight(row, 24);
        rowHeaders << QStringLiteral("Address ") + address;
    }
    gStatus_->setVerticalHeaderLabels(rowHeaders);
    gStatus_->setHorizontalHeaderLabels({headings.begin(), headings.end()});
    gStatus_->setFixedSize(widths[0] + widths[1] + widths[2] + 2 * gStatus_->frameWidth(),
                           38 + kStatusRows * 24 + 2 * gStatus_->frameWidth());
    gStatus_->move(20, 20);

    // On the page rather than the table's viewport, so that it is in the accessibility tree.
    txtStatusWrite_ = new QLineEdit(this);
    NameControl(txtStatusWrite_, QStringLiteral("txtStatusWrite"),
                QStringLiteral("Status byte entry"));
    txtStatusWrite_->hide();
    txtStatusWrite_->installEventFilter(this);

    cmdReadStatus_ = new QPushButton(QStringLiteral("Read Status"), this);
    NameControl(cmdReadStatus_, QStringLiteral("cmdReadStatus"), QStringLiteral("Read Status"));
    cmdReadStatus_->setGeometry(gStatus_->geometry().right() + 30, 20, 110, 30);

    for (int index = 0; index < 7; ++index) {
        const QString caption = QLatin1String(ProtectionBit(index).name);
        auto* button = new ToggleButton(caption);
        button->setCheckable(true);
        NameControl(button, QStringLiteral("chkWriteProtectionBits(%1)").arg(index),
                    caption + QStringLiteral(" write protection"));
        chkWriteProtectionBits_[index] = button;
        // toggled: a click, Space and an accessible Toggle or Press all come here. The page's
        // own changes block the signal, so they program nothing.
        connect(button, &QPushButton::toggled, this,
                [this, index](bool pressed) { ProtectionBitClicked(index, pressed); });
    }
    auto* panel = new ProtectionBitsPanel(chkWriteProtectionBits_, this);
    panel->move(20, gStatus_->geometry().bottom() + 30);
    // Tab goes along the row as it is laid out, left to right: LOCKK1 (index 6) first.
    TabLeftToRight(chkWriteProtectionBits_);

    connect(cmdReadStatus_, &QPushButton::clicked, this, &StatusPage::ReadStatus);
    connect(gStatus_, &QTableWidget::cellClicked, this,
            [this](int row, int column) { CellClicked(row, column); });
}

// Draws the status bytes as they arrive; the verified byte of an editor write shows as typed.
class StatusPage::TableView final : public OpObserver {
public:
    explicit TableView(StatusPage& page) : page_(page) {}

    // The next report of a byte (the verified write) shows this text instead of the value.
    void ShowNextAs(const QString& text) { written_ = text; }

    void ByteArrived(OpArea area, int address, int value) override {
        if (area != OpArea::Status || address < 0 || address >= kStatusRows) {
            return;
        }
        if (written_) {
            page_.gStatus_->item(address + 1, kDataColumn)->setText(*written_);
            written_.reset();
            return;
        }
        page_.ShowStatusByte(address, value);
    }
    void AreaBusy(OpArea area, bool busy) override {
        if (area == OpArea::Status && busy) {
            page_.CloseEditor();
        }
    }

private:
    StatusPage& page_;
    std::optional<QString> written_;
};

void StatusPage::ShowStatusByte(int address, int value) {
    // Shown at once, so the bytes stay visible when the data CRC then fails.
    gStatus_->item(address + 1, kDataColumn)->setText(HexByte(value));
    if (protectionBitsUpdating_ && address == kPageLockAddress) {
        for (int index = 0; index < 7; ++index) {
            const QSignalBlocker block(chkWriteProtectionBits_[index]);
            chkWriteProtectionBits_[index]->setChecked((value & ProtectionBit(index).mask) == 0);
        }
    }
}

void StatusPage::ReadStatus() {
    PageCommand command(context_, QStringLiteral("Read Status"));
    if (command.Refused()) {
        return;
    }
    command.Run([this](OpTarget& target) {
        const QScopedValueRollback<bool> updating(protectionBitsUpdating_, true);
        TableView view(*this);
        return CrcEnding(zv::ReadStatus(target, view).ok, QStringLiteral("8 status bytes read"));
    });
}

void StatusPage::CellClicked(int row, int column, const QString& typed) {
    OpenEditorAfterPause(context_, window(), [&] {
        if (column == kDataColumn && row > kLastWritableRow) {
            CloseEditor();
        } else if (column == kDataColumn && row >= 1) {
            OpenEditor(row, typed);
        }
    });
}

void StatusPage::OpenEditor(int row, const QString& typed) {
    editedRow_ = row;
    // The edited cell is the current one, where the keyboard goes on when the editor closes.
    gStatus_->setCurrentCell(row, kDataColumn);
    const QRect rect = gStatus_->visualItemRect(gStatus_->item(row, kDataColumn));
    txtStatusWrite_->setGeometry(
        QRect(gStatus_->viewport()->mapTo(this, rect.topLeft()), rect.size())
            .adjusted(1, 1, -1, -1));
    txtStatusWrite_->clear();
    txtStatusWrite_->show();
    txtStatusWrite_->raise();
    txtStatusWrite_->setFocus();
    txtStatusWrite_->insert(typed);
}

void StatusPage::CloseEditor() {
    if (txtStatusWrite_->isHidden() || closing_) {
        return;
    }
    closing_ = true;
    // Closed by Enter, Escape or after a message, the editor still holds its window's focus:
    // the keyboard goes on from the edited cell, not from the next control (a click elsewhere
    // has already taken the focus).
    if (window()->focusWidget() == txtStatusWrite_) {
        gStatus_->setCurrentCell(editedRow_, kDataColumn);
        gStatus_->setFocus(Qt::OtherFocusReason);
    }
    txtStatusWrite_->hide();
    closing_ = false;
}

bool StatusPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gStatus_ && event->type() == QEvent::KeyPress) {
        // The keyboard's click: opens the editor at the current cell, with the same wait.
        if (const std::optional<QString> typed = CellEditKey(*static_cast<QKeyEvent*>(event))) {
            const QModelIndex current = gStatus_->currentIndex();
            if (current.isValid()) {
                CellClicked(current.row(), current.column(), *typed);
            }
            return true;
        }
    }
    if (watched == txtStatusWrite_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                WriteEditedByte();
                return true;
            }
            if (key == Qt::Key_Escape) {
                CloseEditor();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && !writingEntry_) {
            CloseEditor();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StatusPage::WriteEditedByte() {
    const int row = editedRow_;
    PageCommand command(context_, QStringLiteral("Write status byte %1").arg(HexByte(row - 1)));
    if (command.Refused()) {
        return;
    }
    const QScopedValueRollback<bool> writing(writingEntry_, true);
    const QString entry = txtStatusWrite_->text();
    bool refused = false;
    command.Run([&](OpTarget& target) -> std::optional<QString> {
        TableView view(*this);
        view.ShowNextAs(entry.toUpper());
        const StatusWriteResult result = WriteStatusEntry(target, view, row - 1, entry);
        const QString value = HexByte(result.value);
        switch (result.outcome) {
            case StatusWrite::NotAHexByte:
                refused = true;
                return std::nullopt;  // the message says it
            case StatusWrite::Failed:
                return kCrcMismatchEnding;
            case StatusWrite::NotProgrammed:
                return QStringLiteral("%1 was not programmed correctly").arg(value);
            case StatusWrite::Written:
                break;
        }
        return QStringLiteral("%1 programmed and verified").arg(value) +
               (result.status.ok ? QString() : QStringLiteral("; the re-read's CRC did not match"));
    });
    if (refused) {
        // The editor stays open for correction.
        txtStatusWrite_->setFocus();
        return;
    }
    CloseEditor();
}

void StatusPage::ProtectionBitClicked(int index, bool pressed) {
    QPushButton* button = chkWriteProtectionBits_[index];
    PageCommand command(context_, button->accessibleName());
    if (command.Refused() || protectionBitsUpdating_) {
        // Nothing happens, so the click leaves no trace either.
        const QSignalBlocker block(button);
        button->setChecked(!pressed);
        return;
    }
    if (!pressed) {
        context_.messages.Inform(kCannotClear);
        // Only the look: the bit is programmed already, so it is not programmed again.
        const QSignalBlocker block(button);
        button->setChecked(true);
        return;
    }
    const int bit = kProtectionBits[index];
    command.Run([&](OpTarget& target) {
        TableView view(*this);
        // The read-back is not examined: the re-read shows what the device holds.
        const ProtectResult result = ProgramProtectionBit(target, view, bit);
        if (!result.readBack) {
            return kCrcMismatchEnding;
        }
        if (!result.status.ok) {
            return QStringLiteral("written; the re-read's CRC did not match");
        }
        const QString byte0 = HexByte(result.status.bytes[kPageLockAddress].value_or(0xFF));
        return result.programmed
                   ? QStringLiteral("programmed; status byte 00 reads %1").arg(byte0)
                   : QStringLiteral("not programmed; status byte 00 reads %1").arg(byte0);
    });
}

}  // namespace zv

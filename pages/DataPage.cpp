#include "pages/DataPage.h"

#include "device/Device.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Crc8.h"
#include "link/HexEntry.h"
#include "link/Messages.h"
#include "pages/CellAddress.h"
#include "pages/DataTable.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <utility>

namespace zv {

namespace {

// Each shown byte flashes this long, so the user sees the read move from cell to cell.
constexpr double kCellFlash = 0.01;
// Before an editor opens and before its entry is judged.
constexpr double kEditorSettle = 0.07;

// For the length of a read or block write: busy pointer, the four memory buttons disabled.
// Restores both on every exit path, adapter errors included.
class MemoryRun {
public:
    explicit MemoryRun(const std::array<QPushButton*, 4>& buttons) : buttons_(buttons) {
        for (QPushButton* b : buttons_) {
            b->setEnabled(false);
        }
    }
    ~MemoryRun() {
        for (QPushButton* b : buttons_) {
            b->setEnabled(true);
        }
    }
    MemoryRun(const MemoryRun&) = delete;
    MemoryRun& operator=(const MemoryRun&) = delete;

private:
    BusyCursor busy_;
    std::array<QPushButton*, 4> buttons_;
};

// Ends the progress display on every exit path.
class ProgressRun {
public:
    explicit ProgressRun(std::function<void()> finished) : finished_(std::move(finished)) {}
    ~ProgressRun() { finished_(); }
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;

private:
    std::function<void()> finished_;
};

QPushButton* MakeButton(const QString& systemName, const QString& caption,
                        const QString& accessibleName, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    NameControl(button, systemName, accessibleName);
    return button;
}

QLabel* MakeHeading(const QString& systemName, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    NameControl(label, systemName, text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* MakeResultLabel(const QString& systemName, const QString& accessibleName, QWidget* parent) {
    auto* label = new QLabel(parent);
    NameControl(label, systemName, accessibleName);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    label->hide();
    return label;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets) {
        row->addWidget(w);
    }
    row->addStretch(1);
    return row;
}

}  // namespace

DataPage::DataPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    NameControl(this, QStringLiteral("pic1712"), QStringLiteral("DATA page"));

    QLabel* label8 =
        MakeHeading(QStringLiteral("Label8"), QStringLiteral("General Purpose OTP Memory"), this);
    gEprom_ =
        new DataTable(MemoryArea::Otp, QStringLiteral("gEprom"), QStringLiteral("OTP pages 0 to 3"),
                      QStringLiteral("txtEpromWrite"), this);
    gEprom2_ = new DataTable(MemoryArea::Page4, QStringLiteral("gEprom2"),
                             QStringLiteral("OTP page 4"), QStringLiteral("txtEprom2Write"), this);
    cmdReadMemory_ = MakeButton(QStringLiteral("cmdReadMemory"), QStringLiteral("Read OTP"),
                                QStringLiteral("Read OTP"), this);
    cmdWriteMemory_ = MakeButton(QStringLiteral("cmdWriteMemory"), QStringLiteral("Write OTP"),
                                 QStringLiteral("Write OTP"), this);
    command16_ = MakeButton(QStringLiteral("Command16"), QStringLiteral("Compare w/File"),
                            QStringLiteral("Compare OTP with file"), this);
    lblCompareStatus_ = MakeResultLabel(QStringLiteral("lblCompareStatus"),
                                        QStringLiteral("OTP comparison result"), this);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    QLabel* label10 = MakeHeading(QStringLiteral("Label10"),
                                  QStringLiteral("General Purpose EEPROM Memory"), this);
    gEeprom_ = new DataTable(MemoryArea::Eeprom, QStringLiteral("gEeprom"),
                             QStringLiteral("EEPROM"), QStringLiteral("txtEepromWrite"), this);
    cmdReadEeprom_ = MakeButton(QStringLiteral("cmdReadEeprom"), QStringLiteral("Read EEPROM"),
                                QStringLiteral("Read EEPROM"), this);
    cmdEepromWrite_ = MakeButton(QStringLiteral("cmdEepromWrite"), QStringLiteral("Write EEPROM"),
                                 QStringLiteral("Write EEPROM"), this);
    command19_ = MakeButton(QStringLiteral("Command19"), QStringLiteral("Compare w/File"),
                            QStringLiteral("Compare EEPROM with file"), this);
    lblEepromCompare_ = MakeResultLabel(QStringLiteral("lblEepromCompare"),
                                        QStringLiteral("EEPROM comparison result"), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(label8);
    layout->addWidget(gEprom_);
    layout->addWidget(gEprom2_);
    layout->addLayout(ButtonRow({cmdReadMemory_, cmdWriteMemory_, command16_, lblCompareStatus_}));
    layout->addWidget(rule);
    layout->addWidget(label10);
    layout->addWidget(gEeprom_);
    layout->addLayout(ButtonRow({cmdReadEeprom_, cmdEepromWrite_, command19_, lblEepromCompare_}));
    layout->addStretch(1);

    connect(cmdReadMemory_, &QPushButton::clicked, this, &DataPage::ReadOtp);
    connect(cmdWriteMemory_, &QPushButton::clicked, this, &DataPage::WriteOtp);
    connect(command16_, &QPushButton::clicked, this, &DataPage::CompareOtp);
    connect(cmdReadEeprom_, &QPushButton::clicked, this, &DataPage::ReadEeprom);
    connect(cmdEepromWrite_, &QPushButton::clicked, this, &DataPage::WriteEeprom);
    connect(command19_, &QPushButton::clicked, this, &DataPage::CompareEeprom);

    for (DataTable* table : {gEprom_, gEprom2_, gEeprom_}) {
        connect(table, &QTableWidget::cellClicked, this,
                [this, table](int row, int column) { OpenEditorAt(*table, row, column); });
        connect(table, &DataTable::editorEntered, this, [this, table] { CommitEdit(*table); });
        connect(table, &DataTable::editorFocused, this, &DataPage::HideResults);
    }
    HideResults();
}

std::array<QPushButton*, 4> DataPage::memoryButtons() const {
    return {cmdReadMemory_, cmdWriteMemory_, cmdReadEeprom_, cmdEepromWrite_};
}

void DataPage::HideResults() {
    lblCompareStatus_->hide();
    lblEepromCompare_->hide();
}

void DataPage::CloseEditors() {
    for (DataTable* table : {gEprom_, gEprom2_, gEeprom_}) {
        table->CloseEditor();
    }
}

// --- reads ---

void DataPage::ShowPageBuffer(DataTable& table, int address, int count) {
    const auto& buffer = context_.device.PageBuffer();
    // The flashes are display pacing with no bus step between them: each ends at its deadline
    // counted from the first, so a late wake-up is not added to the next.
    Clock& clock = context_.bus.clock();
    double due = clock.Now();
    for (int j = 0; j < count; ++j) {
        table.SetText(address + j, HexByte(buffer[static_cast<std::size_t>(j)]));
        CellMark mark(table.ItemAt(address + j));
        context_.bus.PacedDelay(kCellFlash, clock.Now() - due);
        due += kCellFlash;
    }
}

void DataPage::ReadOtp() {
    context_.session.Run([this] {
        HideResults();
        CloseEditors();
        MemoryRun run(memoryButtons());
        context_.bus.BusReset();
        Device& device = context_.device;
        // A frame CRC mismatch means no data came: the run stops and that page and the ones
        // after it keep what they showed. A data CRC mismatch shows the bytes received.
        for (int page = 0; page < 4; ++page) {
            PageNumberMark reading(gEprom_->PageNumberItem(page));
            const ReadResult result =
                page == 0 ? device.ReadMemoryPage(0) : device.ContinueReadPage();
            if (result == ReadResult::FrameCrcMismatch) {
                return;
            }
            ShowPageBuffer(*gEprom_, 32 * page, 32);
        }
        PageNumberMark reading(gEprom2_->PageNumberItem(4));
        if (device.ReadPage4(0) == ReadResult::FrameCrcMismatch) {
            return;
        }
        ShowPageBuffer(*gEprom2_, 0, 32);
    });
}

void DataPage::ReadEeprom() {
    context_.session.Run([this] {
        HideResults();
        CloseEditors();
        MemoryRun run(memoryButtons());
        context_.bus.BusReset();
        if (context_.device.ReadEeprom(0) == ReadResult::FrameCrcMismatch) {
            return;
        }
        ShowPageBuffer(*gEeprom_, 0, 16);
    });
}

// --- cell editors ---

void DataPage::OpenEditorAt(DataTable& table, int row, int column) {
    context_.session.Run([&] {
        context_.bus.SettleDelay(kEditorSettle);
        if (const std::optional<int> address = AddressOfCell(table.area(), row, column)) {
            table.OpenEditor(*address);
        }
    });
}

void DataPage::CommitEdit(DataTable& table) {
    const std::optional<int> address = table.editedAddress();
    if (!address) {
        return;
    }
    const QString entry = table.editor()->text();
    context_.session.Run([&] {
        BusyCursor busy;
        context_.bus.SettleDelay(kEditorSettle);
        const int value = ValidateHexByte(entry);
        if (value == kNotAHexByte) {
            context_.messages.Inform(NotAHexByteMessage(entry));
            table.CloseEditor();
            return;
        }
        // The cell shows the device's read-back, and only when it matched.
        if (context_.device.WriteMemoryByte(table.area(), *address, value)) {
            table.SetText(*address, HexByte(context_.bus.LastByte()));
        }
        table.CloseEditor();
    });
    // Refused (another command is running) or stopped by the adapter: nothing was written.
    table.CloseEditor();
}

// --- bulk writes ---

bool DataPage::WriteTable(DataTable& table, const std::vector<int>& values, int done, int total) {
    std::optional<CellMark> mark;
    emit progressChanged(done, total);
    return context_.device.WriteMemoryBlock(
        table.area(), values,
        [&](int address) {
            mark.emplace(table.ItemAt(address));
            emit progressChanged(done + address, total);
        },
        [&](int address) {
            mark.reset();
            emit progressChanged(done + address + 1, total);
        });
}

void DataPage::WriteOtp() {
    context_.session.Run([this] {
        HideResults();
        CloseEditors();
        // Everything is checked before the first byte: programming a guessed value into OTP
        // cannot be undone.
        const BlockValues otp = ValuesOfTexts(gEprom_->Texts());
        if (otp.invalid) {
            context_.messages.Inform(InvalidCellMessage(MemoryArea::Otp, *otp.invalid));
            return;
        }
        const BlockValues page4 = ValuesOfTexts(gEprom2_->Texts());
        if (page4.invalid) {
            context_.messages.Inform(InvalidCellMessage(MemoryArea::Page4, *page4.invalid));
            return;
        }
        MemoryRun run(memoryButtons());
        ProgressRun progress([this] { emit progressFinished(); });
        const int total = gEprom_->bytes() + gEprom2_->bytes();
        if (!WriteTable(*gEprom_, otp.values, 0, total)) {
            return;
        }
        WriteTable(*gEprom2_, page4.values, gEprom_->bytes(), total);
    });
}

void DataPage::WriteEeprom() {
    context_.session.Run([this] {
        HideResults();
        CloseEditors();
        const BlockValues eeprom = ValuesOfTexts(gEeprom_->Texts());
        if (eeprom.invalid) {
            context_.messages.Inform(InvalidCellMessage(MemoryArea::Eeprom, *eeprom.invalid));
            return;
        }
        MemoryRun run(memoryButtons());
        ProgressRun progress([this] { emit progressFinished(); });
        WriteTable(*gEeprom_, eeprom.values, 0, gEeprom_->bytes());
    });
}

}  // namespace zv

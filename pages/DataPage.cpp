/*
 * Builds the DATA page: OTP pages 0 to 3, OTP page 4 and the EEPROM each get a DataTable, with
 * Read, Write and Compare buttons and comparison labels below. Every read, write and byte edit
 * goes through a PageCommand, which may refuse while another command runs; inside its Run, a
 * TablesView observer draws arriving bytes, the byte and page at work and the progress. A click or
 * a typed key on a cell opens that cell's editor, and Enter writes that one byte. Comparison
 * labels are hidden whenever a read or bulk write starts and whenever an editor takes focus.
 */
#include "pages/DataPage.h"

#include "device/Device.h"
#include "hex/Hex.h"
#include "messages/Messages.h"
#include "ops/MemoryOps.h"
#include "pages/CellAddress.h"
#include "pages/DataTable.h"
#include "pages/PageCommand.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace zv {

namespace {

// Each shown byte flashes this long, so the user sees the read move from cell to cell.
constexpr double kCellFlash = 0.01;

// How a read ended, for the status bar.
QString ReadEnding(ReadResult worst, int bytes) {
    // The worst result of the read decides the text; a frame CRC mismatch, like any value not
    // listed, falls through to the stopped message.
    switch (worst) {
        case ReadResult::Ok:
            // bytes is the count the caller expected for the area, not a count of bytes received.
            return QStringLiteral("%1 bytes read").arg(bytes);
        case ReadResult::DataCrcMismatch:
            return QStringLiteral("CRC did not match; the bytes received are shown");
        case ReadResult::FrameCrcMismatch:
            break;
    }
    return QStringLiteral("CRC did not match; the read stopped");
}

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

// Result labels are 1.4 times the normal size, bold, and start hidden.
QLabel* MakeResultLabel(const QString& systemName, const QString& accessibleName, QWidget* parent) {
    auto* label = new QLabel(parent);
    NameValueDisplay(label, systemName, accessibleName);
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
    // The stretch keeps the buttons and label packed to the left.
    row->addStretch(1);
    return row;
}

}  // namespace

DataPage::DataPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    NameControl(this, QStringLiteral("pic1712"), QStringLiteral("DATA page"));

    QLabel* otpHeading =
        MakeHeading(QStringLiteral("Label8"), QStringLiteral("General Purpose OTP Memory"), this);
    otpTable_ =
        new DataTable(MemoryArea::Otp, QStringLiteral("gEprom"), QStringLiteral("OTP pages 0 to 3"),
                      QStringLiteral("txtEpromWrite"), this);
    page4Table_ =
        new DataTable(MemoryArea::Page4, QStringLiteral("gEprom2"), QStringLiteral("OTP page 4"),
                      QStringLiteral("txtEprom2Write"), this);
    cmdReadMemory_ = MakeButton(QStringLiteral("cmdReadMemory"), QStringLiteral("Read OTP"),
                                QStringLiteral("Read OTP"), this);
    cmdWriteMemory_ = MakeButton(QStringLiteral("cmdWriteMemory"), QStringLiteral("Write OTP"),
                                 QStringLiteral("Write OTP"), this);
    cmdCompareOtp_ = MakeButton(QStringLiteral("Command16"), QStringLiteral("Compare w/File"),
                                QStringLiteral("Compare OTP with file"), this);
    lblCompareStatus_ = MakeResultLabel(QStringLiteral("lblCompareStatus"),
                                        QStringLiteral("OTP comparison result"), this);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    QLabel* eepromHeading = MakeHeading(QStringLiteral("Label10"),
                                        QStringLiteral("General Purpose EEPROM Memory"), this);
    eepromTable_ = new DataTable(MemoryArea::Eeprom, QStringLiteral("gEeprom"),
                                 QStringLiteral("EEPROM"), QStringLiteral("txtEepromWrite"), this);
    cmdReadEeprom_ = MakeButton(QStringLiteral("cmdReadEeprom"), QStringLiteral("Read EEPROM"),
                                QStringLiteral("Read EEPROM"), this);
    cmdEepromWrite_ = MakeButton(QStringLiteral("cmdEepromWrite"), QStringLiteral("Write EEPROM"),
                                 QStringLiteral("Write EEPROM"), this);
    cmdCompareEeprom_ = MakeButton(QStringLiteral("Command19"), QStringLiteral("Compare w/File"),
                                   QStringLiteral("Compare EEPROM with file"), this);
    lblEepromCompare_ = MakeResultLabel(QStringLiteral("lblEepromCompare"),
                                        QStringLiteral("EEPROM comparison result"), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(otpHeading);
    layout->addWidget(otpTable_);
    layout->addWidget(page4Table_);
    layout->addLayout(
        ButtonRow({cmdReadMemory_, cmdWriteMemory_, cmdCompareOtp_, lblCompareStatus_}));
    layout->addWidget(rule);
    layout->addWidget(eepromHeading);
    layout->addWidget(eepromTable_);
    layout->addLayout(
        ButtonRow({cmdReadEeprom_, cmdEepromWrite_, cmdCompareEeprom_, lblEepromCompare_}));
    layout->addStretch(1);

    connect(cmdReadMemory_, &QPushButton::clicked, this, &DataPage::ReadOtp);
    connect(cmdWriteMemory_, &QPushButton::clicked, this, &DataPage::WriteOtp);
    connect(cmdCompareOtp_, &QPushButton::clicked, this, &DataPage::CompareOtp);
    connect(cmdReadEeprom_, &QPushButton::clicked, this, &DataPage::ReadEeprom);
    connect(cmdEepromWrite_, &QPushButton::clicked, this, &DataPage::WriteEeprom);
    connect(cmdCompareEeprom_, &QPushButton::clicked, this, &DataPage::CompareEeprom);

    // All three tables share the same handlers; each lambda captures its table so the event
    // reaches the right one.
    for (DataTable* table : {otpTable_, page4Table_, eepromTable_}) {
        connect(table, &QTableWidget::cellClicked, this,
                [this, table](int row, int column) { OpenEditorAt(*table, row, column); });
        connect(table, &DataTable::editorEntered, this, [this, table] { CommitEdit(*table); });
        connect(table, &DataTable::editorFocused, this, &DataPage::HideResults);
        connect(table, &DataTable::cellKeyed, this,
                [this, table](int row, int column, const QString& typed) {
                    OpenEditorAt(*table, row, column, typed);
                });
    }
    HideResults();
}

// Covers only the four read and write buttons, not the Compare ones; ReadArea and WriteTables hold
// the result for the length of their run.
DisabledWhileRunning DataPage::DisabledMemoryButtons() const {
    return DisabledWhileRunning{cmdReadMemory_, cmdWriteMemory_, cmdReadEeprom_, cmdEepromWrite_};
}

void DataPage::HideResults() {
    lblCompareStatus_->hide();
    lblEepromCompare_->hide();
}

void DataPage::CloseEditors() {
    // Called before a read or bulk write so that no open editor remains while the tables are
    // rewritten.
    for (DataTable* table : {otpTable_, page4Table_, eepromTable_}) {
        table->CloseEditor();
    }
}

// --- reads ---

namespace {

// Draws a read or a bulk write on the tables: texts as bytes arrive, the yellow mark on the
// byte at work, the red page number of the page being read, and the progress signals.
class TablesView final : public OpObserver {
public:
    // Lives only inside one Run, holding references to the page and its three tables.
    TablesView(DataPage& page, DataTable& otp, DataTable& page4, DataTable& eeprom)
        : page_(page), otp_(otp), page4_(page4), eeprom_(eeprom) {}

    void ByteArrived(OpArea area, int address, int value) override {
        if (DataTable* table = TableOf(area)) {
            table->SetText(address, HexByte(value));
        }
    }
    void ByteStarted(OpArea area, int address) override {
        if (DataTable* table = TableOf(area)) {
            // emplace destroys the previous mark before making the new one, so at most one byte is
            // marked at a time.
            mark_.emplace(*table, address);
        }
    }
    void ByteEnded(OpArea, int) override { mark_.reset(); }
    void PageStarted(OpArea area, int page) override {
        if (DataTable* table = TableOf(area)) {
            pageMark_.emplace(table->PageNumberItem(page));
        }
    }
    void PageEnded(OpArea, int) override { pageMark_.reset(); }
    void Progress(int done, int total) override { emit page_.progressChanged(done, total); }
    void ProgressEnded() override { emit page_.progressFinished(); }

private:
    // Areas other than the three tables get nullptr, and their notifications are ignored.
    DataTable* TableOf(OpArea area) {
        switch (area) {
            case OpArea::Otp:
                return &otp_;
            case OpArea::Page4:
                return &page4_;
            case OpArea::Eeprom:
                return &eeprom_;
            default:
                return nullptr;
        }
    }

    DataPage& page_;
    DataTable& otp_;
    DataTable& page4_;
    DataTable& eeprom_;
    std::optional<CellMark> mark_;
    std::optional<PageNumberMark> pageMark_;
};

}  // namespace

void DataPage::ReadOtp() {
    // The OTP read covers both OTP tables: 128 + 32 = 160 bytes.
    ReadArea(QStringLiteral("Read OTP"),
             TableBytes(MemoryArea::Otp) + TableBytes(MemoryArea::Page4), zv::ReadOtp);
}

void DataPage::ReadEeprom() {
    ReadArea(QStringLiteral("Read EEPROM"), TableBytes(MemoryArea::Eeprom), zv::ReadEeprom);
}

void DataPage::ReadArea(const QString& name, int bytes,
                        AreaRead (*read)(OpTarget&, OpObserver&, double showWait)) {
    PageCommand command(context_, name);
    // The refusal check comes first, so a refused command leaves the results and open editors as
    // they were.
    if (command.Refused()) {
        return;
    }
    HideResults();
    CloseEditors();
    command.Run([&](OpTarget& target) {
        // The pressed button keeps the keyboard focus: a second Space must not press the one
        // after it.
        const DisabledWhileRunning disabled = DisabledMemoryButtons();
        TablesView view(*this, *otpTable_, *page4Table_, *eepromTable_);
        return ReadEnding(read(target, view, kCellFlash).result, bytes);
    });
}

// --- cell editors ---

void DataPage::OpenEditorAt(DataTable& table, int row, int column, const QString& typed) {
    OpenEditorAfterPause(context_, window(), [&] {
        // A heading cell, a row label or a cell outside the data gives no address, and no editor
        // opens; the typed text becomes the editor's first input.
        if (const std::optional<int> address = AddressOfCell(table.area(), row, column)) {
            table.OpenEditor(*address);
            table.editor()->insert(typed);
        }
    });
}

void DataPage::CommitEdit(DataTable& table) {
    const std::optional<int> address = table.editedAddress();
    // No address means no editor is open, so there is nothing to commit.
    if (!address) {
        return;
    }
    const QString entry = table.editor()->text();
    PageCommand command(context_,
                        table.accessibleName() + QStringLiteral(" byte ") + HexByte(*address));
    if (!command.Refused()) {
        command.Run([&](OpTarget& target) {
            const EntryWriteResult written = WriteEntryByte(target, table.area(), *address, entry);
            // This text remains for any outcome other than a bad entry or a verified write.
            QString how = QStringLiteral("not written, see the message");
            if (written.outcome == EntryWrite::NotAHexByte) {
                how = QStringLiteral("refused, not a valid hex byte");
            } else if (written.outcome == EntryWrite::Written) {
                // The cell shows the device's read-back, and only when it matched.
                table.SetText(*address, HexByte(written.readBack));
                how =
                    HexByte(written.readBack) + (table.area() == MemoryArea::Eeprom
                                                     ? QStringLiteral(" written and verified")
                                                     : QStringLiteral(" programmed and verified"));
            }
            table.CloseEditor();
            return how;
        });
    }
    // Refused (another command is running) or stopped by the adapter: nothing was written.
    table.CloseEditor();
}

// --- bulk writes ---

void DataPage::WriteOtp() {
    WriteTables(QStringLiteral("Write OTP"), {otpTable_, page4Table_},
                QStringLiteral("programmed and verified"));
}

void DataPage::WriteEeprom() {
    WriteTables(QStringLiteral("Write EEPROM"), {eepromTable_},
                QStringLiteral("written and verified"));
}

void DataPage::WriteTables(const QString& name, std::initializer_list<DataTable*> tables,
                           const QString& done) {
    PageCommand command(context_, name);
    if (command.Refused()) {
        return;
    }
    HideResults();
    CloseEditors();
    // Every listed table's texts are gathered so that PlanWrite can check them all before anything
    // is sent.
    std::vector<AreaTexts> areas;
    for (const DataTable* table : tables) {
        areas.push_back({table->area(), table->Texts()});
    }
    QString refusal;
    const std::optional<WritePlan> plan = PlanWrite(areas, &refusal);
    // A refused plan shows its reason and ends the command without running it.
    if (!plan) {
        context_.messages.Inform(refusal);
        command.Ended(QStringLiteral("refused, nothing was sent"));
        return;
    }
    command.Run([&](OpTarget& target) {
        const DisabledWhileRunning disabled = DisabledMemoryButtons();
        TablesView view(*this, *otpTable_, *page4Table_, *eepromTable_);
        // The ending reports the plan's total byte count, or that the write stopped when
        // WriteAreas returns false.
        return WriteAreas(target, view, *plan)
                   ? QStringLiteral("%1 bytes %2").arg(plan->total).arg(done)
                   : QStringLiteral("stopped, see the message");
    });
}

}  // namespace zv

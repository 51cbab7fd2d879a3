/*
 * Builds the ROM commands page: a list of found devices, a match-ROM entry, a read-ROM display and
 * the single/multiple addressing choice, with each button tied to a named PageCommand. The
 * addressing choice sets the link's mode and decides which of the match and read frames can be
 * used. Mode changes from the user go through ModeClicked, which is refused and rolled back while
 * another command runs, while SelectSingleDevice sets single mode silently. Search, Select and
 * Read each run through the bus session and return a short ending for the status report.
 */
#include "pages/RomCmdPage.h"

#include "link/RomCommands.h"
#include "ops/RomOps.h"
#include "pages/PageCommand.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QVBoxLayout>

namespace zv {

namespace {
// Entries beyond this device number are not listed; the search still runs to its end.
constexpr int kLastListedDevice = 999;

QGroupBox* Frame(const QString& name, const QString& caption, QWidget* parent) {
    auto* frame = new QGroupBox(caption, parent);
    NameControl(frame, name, caption);
    return frame;
}

// Each frame and button gets an object name and an accessible caption through NameControl; buttons
// share a minimum width of 110.
QPushButton* Button(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    NameControl(button, name, caption);
    button->setMinimumWidth(110);
    return button;
}
}  // namespace

RomCmdPage::RomCmdPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    NameControl(this, QStringLiteral("picRomCommand"), QStringLiteral("ROM commands page"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    searchFrame_ = Frame(QStringLiteral("fraSearchRom"), QStringLiteral("Search Rom"), this);
    devicesFound_ = new QPlainTextEdit(searchFrame_);
    NameControl(devicesFound_, QStringLiteral("Text5"), QStringLiteral("Devices found"));
    devicesFound_->setReadOnly(true);
    devicesFound_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    devicesFound_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Entries are joined with spaces in SearchId, so word wrap breaks the list between entries to
    // fit the width.
    devicesFound_->setWordWrapMode(QTextOption::WordWrap);
    devicesFound_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    devicesFound_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    devicesFound_->setFont(fixed);
    searchButton_ =
        Button(QStringLiteral("cmdSearchIdRom"), QStringLiteral("Search ID"), searchFrame_);
    auto* searchLayout = new QGridLayout(searchFrame_);
    searchLayout->addWidget(devicesFound_, 0, 0, 1, 2);
    searchLayout->addWidget(searchButton_, 1, 1);
    searchLayout->setColumnStretch(0, 1);

    matchFrame_ = Frame(QStringLiteral("fraMatchRom"), QStringLiteral("Match Rom"), this);
    idPrompt_ = new QLabel(QStringLiteral("Enter desired device's ID Rom:"), matchFrame_);
    NameControl(idPrompt_, QStringLiteral("Label7"), idPrompt_->text());
    idEntry_ = new QLineEdit(matchFrame_);
    NameControl(idEntry_, QStringLiteral("Text6"), QStringLiteral("Desired device's ID Rom"));
    idEntry_->setFont(fixed);
    idPrompt_->setBuddy(idEntry_);
    selectButton_ =
        Button(QStringLiteral("Command10"), QStringLiteral("Select Device"), matchFrame_);
    auto* matchLayout = new QGridLayout(matchFrame_);
    matchLayout->addWidget(idPrompt_, 0, 0, 1, 2);
    matchLayout->addWidget(idEntry_, 1, 0);
    matchLayout->addWidget(selectButton_, 1, 1);
    matchLayout->setColumnStretch(0, 1);

    readFrame_ = Frame(QStringLiteral("fraReadRom"), QStringLiteral("Read Rom"), this);
    romId_ = new QLabel(readFrame_);
    NameValueDisplay(romId_, QStringLiteral("lblRomId"), QStringLiteral("ROM ID"));
    romId_->setFont(fixed);
    romId_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Focusable from the keyboard, so the ID can be reached, read and copied without a mouse.
    romId_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    romId_->setFocusPolicy(Qt::StrongFocus);  // the flags alone give it click focus only
    // Matched to the line edit's height so the label keeps its size while it shows no ID.
    romId_->setMinimumHeight(idEntry_->sizeHint().height());
    readButton_ = Button(QStringLiteral("Command11"), QStringLiteral("Read ID"), readFrame_);
    auto* readLayout = new QGridLayout(readFrame_);
    readLayout->addWidget(romId_, 0, 0);
    readLayout->addWidget(readButton_, 0, 1);
    readLayout->setColumnStretch(0, 1);

    applicationFrame_ =
        Frame(QStringLiteral("fraApplication"), QStringLiteral("Application"), this);
    single_ =
        new QRadioButton(QStringLiteral("Single Device (Skip Rom is used)"), applicationFrame_);
    NameControl(single_, QStringLiteral("Option1(0)"), single_->text());
    multiple_ = new QRadioButton(QStringLiteral("Multiple Devices (Match ID Rom is used)"),
                                 applicationFrame_);
    NameControl(multiple_, QStringLiteral("Option1(1)"), multiple_->text());
    auto* group = new QButtonGroup(this);
    group->addButton(single_, 0);
    group->addButton(multiple_, 1);
    auto* applicationLayout = new QVBoxLayout(applicationFrame_);
    applicationLayout->addWidget(single_);
    applicationLayout->addWidget(multiple_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // Only the search frame stretches, so the device list takes the page's spare height.
    layout->addWidget(searchFrame_, 1);
    layout->addWidget(matchFrame_);
    layout->addWidget(readFrame_);
    layout->addWidget(applicationFrame_);

    connect(searchButton_, &QPushButton::clicked, this, &RomCmdPage::SearchId);
    connect(selectButton_, &QPushButton::clicked, this, &RomCmdPage::SelectDevice);
    connect(readButton_, &QPushButton::clicked, this, &RomCmdPage::ReadId);
    // toggled: a click, the arrow keys and an accessible Toggle or Press all switch the mode.
    // Of the two buttons only the one turned on reports, so each change is handled once.
    connect(group, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) {
            modeToggled_ = true;
            ModeClicked();
        }
    });
    // A click on the option already selected toggles nothing; while a command runs it is
    // refused all the same, like every other click.
    connect(group, &QButtonGroup::idPressed, this, [this](int) { modeToggled_ = false; });
    connect(group, &QButtonGroup::idClicked, this, [this](int) {
        // Reached only when the press toggled nothing, that is, when the selected option was
        // clicked again: the refusal check then beeps and reports if a command is running, and
        // otherwise does nothing.
        if (!modeToggled_) {
            PageCommand(context_, QStringLiteral("Application")).Refused();
        }
    });
}

void RomCmdPage::ModeClicked() {
    PageCommand command(context_, QStringLiteral("Application"));
    // The radio buttons have already switched by the time this check runs, so a refusal must set
    // them back to the link's current mode.
    if (command.Refused()) {
        // The running command addresses the device again at later steps: a new mode would send
        // the rest of it to another device, or with skip ROM to every device on the bus.
        const bool multiple = context_.link.mode() == AddressingMode::MultipleDevices;
        // Blocked so that restoring the old option does not fire idToggled and enter ModeClicked
        // again.
        const QSignalBlocker blockGroup(single_->group());
        (multiple ? multiple_ : single_)->setChecked(true);
        return;
    }
    ApplyMode();
    // The ending is the selected option's caption, for example "Multiple Devices (Match ID Rom is
    // used)".
    command.Ended(multiple_->isChecked() ? multiple_->text() : single_->text());
}

// Switches to single mode with signals blocked, so no refusal check and no report take place; the
// link's mode and the frames still follow through ApplyMode.
void RomCmdPage::SelectSingleDevice() {
    const QSignalBlocker blockGroup(single_->group());
    single_->setChecked(true);
    ApplyMode();
}

// Sets the link's addressing mode from the checked option, then enables the match controls only in
// multiple mode and the read controls only in single mode. Multiple mode also shows an empty ROM
// ID, because the read frame cannot be used there.
void RomCmdPage::ApplyMode() {
    const bool multiple = multiple_->isChecked();
    context_.link.SetMode(multiple ? AddressingMode::MultipleDevices
                                   : AddressingMode::SingleDevice);
    for (QWidget* w :
         std::initializer_list<QWidget*>{matchFrame_, idPrompt_, idEntry_, selectButton_}) {
        w->setEnabled(multiple);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{readFrame_, romId_, readButton_}) {
        w->setEnabled(!multiple);
    }
    if (multiple) {
        ShowValue(romId_, QString());
    }
}

void RomCmdPage::SearchId() {
    PageCommand command(context_, QStringLiteral("Search ID"));
    if (command.Refused()) {
        return;
    }
    command.Run([this](OpTarget& target) {
        const DisabledWhileRunning disabled{searchButton_};
        // Cleared before searching, so entries from an earlier search never stay beside a new one.
        devicesFound_->clear();
        const std::vector<RomId> found = SearchDevices(target);
        if (found.empty()) {
            devicesFound_->setPlainText(QStringLiteral("No device found."));
            return QStringLiteral("no device found");
        }
        QStringList entries;
        // Listing stops once n passes kLastListedDevice, so at most 1000 entries (numbers 0 to
        // 999) are shown, while the ending still counts every device found.
        for (std::size_t n = 0; n < found.size() && n <= kLastListedDevice; ++n) {
            entries << SearchEntry(static_cast<int>(n), found[n]);
        }
        devicesFound_->setPlainText(entries.join(QLatin1Char(' ')));
        // For example, one device gives "1 device found" and three give "3 devices found".
        return QStringLiteral("%1 found")
            .arg(found.size() == 1 ? QStringLiteral("1 device")
                                   : QStringLiteral("%1 devices").arg(found.size()));
    });
}

void RomCmdPage::SelectDevice() {
    PageCommand command(context_, QStringLiteral("Select Device"));
    if (command.Refused()) {
        return;
    }
    command.Run([this](OpTarget& target) {
        // The entry is replaced with the text SelectDevice returns, and the ending names the ROM
        // ID the link now has selected, with surrounding whitespace trimmed.
        idEntry_->setText(zv::SelectDevice(target, idEntry_->text()));
        return RomIdText(context_.link.SelectedRomId()).trimmed() + QStringLiteral(" selected");
    });
}

void RomCmdPage::ReadId() {
    PageCommand command(context_, QStringLiteral("Read ID"));
    if (command.Refused()) {
        return;
    }
    command.Run([this](OpTarget& target) {
        const std::optional<RomId> id = ReadDeviceId(target);
        // No ID means the read failed its CRC check; the ROM ID display keeps its old value and
        // the ending reports the mismatch.
        if (!id) {
            return kCrcMismatchEnding;
        }
        ShowValue(romId_, RomIdText(*id));
        // The ending is the displayed ID with leading and trailing whitespace trimmed.
        return romId_->text().trimmed();
    });
}

}  // namespace zv

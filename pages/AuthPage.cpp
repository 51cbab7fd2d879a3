/*
 * Builds the authentication page: a key box, twenty message byte boxes, a row of cells for the
 * eight CONTROL register bits, and rows for the device's digest, the host's computed digest and a
 * verdict. Most handlers open a PageCommand, return if it is refused, hide the previous verdict,
 * and hand Run a lambda that performs the device operation and returns the ending text, usually
 * through CrcEnding. Operations that read bytes get a View observer, which fills in digest boxes
 * and updates the POR and DONE toggles as bytes arrive, and disables Refresh while CONTROL is
 * busy. The toggles write CONTROL on toggled; ShowControlBits blocks those signals, so a read
 * never causes a write.
 */
#include "pages/AuthPage.h"

#include "device/Device.h"
#include "digest/RandomMessage.h"
#include "hex/Hex.h"
#include "messages/Messages.h"
#include "ops/AuthEntry.h"
#include "ops/AuthOps.h"
#include "pages/Contrast.h"
#include "pages/PageCommand.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace zv {

namespace {

// The reserved bits' cells: grey, with text at 6:1 on it.
const QColor kReservedFill{160, 160, 160};
const QColor kReservedText{16, 16, 16};

// One of the three rows of twenty: "Address", then index 19 at the left under "0x13" down to
// index 0 at the right under "0x00", so the row reads like the message and digest texts.
template <typename Cell>
QGridLayout* AddressRow(const std::array<Cell*, 20>& cells) {
    // Column 0 holds "Address"; byte n goes to column 20 - n, so index 19 sits in column 1 and
    // index 0 in column 20. The two address labels each span two columns over the ends of the row.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(1);
    grid->addWidget(new QLabel(QStringLiteral("Address")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("0x13")), 0, 1, 1, 2);
    auto* last = new QLabel(QStringLiteral("0x00"));
    grid->addWidget(last, 0, 19, 1, 2, Qt::AlignRight);
    for (int n = 0; n < 20; ++n) {
        grid->addWidget(cells[n], 1, 20 - n);
    }
    // The stretch after the last cell keeps the row packed to the left as the page widens.
    grid->setColumnStretch(21, 1);
    return grid;
}

QPushButton* Button(const QString& caption, const QString& name) {
    auto* button = new QPushButton(caption);
    // The accessible name is the trimmed caption, so "Generate " is announced as "Generate".
    NameControl(button, name, caption.trimmed());
    return button;
}

// A CONTROL bit's control shows the bit's name.
QString ControlCaption(int mask) {
    // Also used for the reserved cells, which pass the single-bit mask 1 << bit.
    return QLatin1String(ControlBitName(mask));
}

}  // namespace

AuthPage::AuthPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    NameControl(this, QStringLiteral("picAuthentication"), QStringLiteral("AUTH page"));

    // Key.
    txtKey_ = new QLineEdit;
    // Thirty-two hex digits hold the 128-bit key.
    txtKey_->setMaxLength(32);
    NameControl(txtKey_, QStringLiteral("txtKey"), QStringLiteral("Authentication key"));
    auto* keyGroup = new QGroupBox(QStringLiteral("Authentication Key (128 bits)"));
    auto* keyRow = new QHBoxLayout(keyGroup);
    keyRow->addWidget(txtKey_, 1);
    keyRow->addWidget(new QLabel(QStringLiteral("(HEX)")));

    // Message.
    for (int n = 0; n < 20; ++n) {
        txtMessage_[n] = ByteBox(IndexedName(QStringLiteral("txtMessage"), n),
                                 QStringLiteral("Message byte 0x%1").arg(HexByte(n)));
        // The page filters each box's focus so that entering it selects its whole byte.
        txtMessage_[n]->installEventFilter(this);
    }
    cmdGenerateRandom_ = Button(QStringLiteral("Generate "), QStringLiteral("cmdGenerateRandom"));
    cmdWriteMessage_ = Button(QStringLiteral("Send"), QStringLiteral("cmdWriteMessage"));
    auto* messageGroup = new QGroupBox(QStringLiteral("Message (160 bits)"));
    auto* messageLayout = new QVBoxLayout(messageGroup);
    messageLayout->setSpacing(2);
    messageLayout->addLayout(AddressRow(txtMessage_));
    auto* messageButtons = new QHBoxLayout;
    messageButtons->addStretch(1);
    messageButtons->addWidget(cmdGenerateRandom_);
    messageButtons->addWidget(cmdWriteMessage_);
    messageLayout->addLayout(messageButtons);

    // CONTROL register: one cell per bit, bit 7 at the left; the reserved bits have no control.
    cmdProgk1_ = Button(ControlCaption(kControlProgK1), QStringLiteral("cmdProgk1"));
    cmdProgk0_ = Button(ControlCaption(kControlProgK0), QStringLiteral("cmdProgk0"));
    cmdClear_ = Button(ControlCaption(kControlClear), QStringLiteral("cmdClear"));
    chkPor_ = new ToggleButton(ControlCaption(kControlPor));
    NameControl(chkPor_, QStringLiteral("chkPor"), chkPor_->text() + QStringLiteral(" bit"));
    chkDone_ = new ToggleButton(ControlCaption(kControlDone));
    NameControl(chkDone_, QStringLiteral("chkDone"), chkDone_->text() + QStringLiteral(" bit"));
    cmdAuth_ = Button(ControlCaption(kControlAuth), QStringLiteral("cmdAuth"));
    // Only POR and DONE hold a state; the other CONTROL cells are plain buttons.
    chkPor_->setCheckable(true);
    chkDone_->setCheckable(true);
    cmdRefresh_ = Button(QStringLiteral("Refresh"), QStringLiteral("cmdRefresh"));
    auto reserved = [](int bit) {
        auto* cell = new QLabel(ControlCaption(1 << bit));
        cell->setAlignment(Qt::AlignCenter);
        cell->setFrameShape(QFrame::Box);
        // Greyed by its fill (and disabled: no control); its text stays dark enough to read on
        // it in any palette, where a disabled label's own text colour would all but vanish.
        cell->setEnabled(false);
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Window, kReservedFill);
        SetTextColour(palette, kReservedText);
        cell->setPalette(palette);
        NameControl(cell, QStringLiteral("lblReserved(%1)").arg(bit),
                    QStringLiteral("Reserved bit %1").arg(bit));
        return cell;
    };
    // Index i holds bit 7 - i: PROGK1, PROGK0, reserved 5, CLEAR, reserved 3, POR, DONE, AUTH.
    const std::array<QWidget*, 8> cells = {cmdProgk1_,  cmdProgk0_, reserved(5), cmdClear_,
                                           reserved(3), chkPor_,    chkDone_,    cmdAuth_};
    auto* controlGroup = new QGroupBox(QStringLiteral("CONTROL Register (Address 0x20)"));
    auto* controlGrid = new QGridLayout(controlGroup);
    controlGrid->setHorizontalSpacing(2);
    for (int i = 0; i < 8; ++i) {
        auto* bit = new QLabel(QString::number(7 - i));
        bit->setAlignment(Qt::AlignCenter);
        controlGrid->addWidget(bit, 0, i);
        // All eight cells are the same size, so the bit numbers above line up with them.
        cells[i]->setFixedSize(62, 26);
        controlGrid->addWidget(cells[i], 1, i);
    }
    // A fixed gap separates the bits from Refresh, and the final stretch keeps the row to the
    // left.
    controlGrid->setColumnMinimumWidth(8, 16);
    controlGrid->addWidget(cmdRefresh_, 1, 9);
    controlGrid->setColumnStretch(10, 1);

    // Confirm authentication: the device's digest, the host's, the verdict.
    for (int n = 0; n < 20; ++n) {
        txtDigest_[n] = ByteBox(IndexedName(QStringLiteral("txtDigest"), n),
                                QStringLiteral("Digest byte 0x%1").arg(HexByte(n)));
        auto* label = new QLabel;
        // Host digest labels match the byte boxes' size, so the two digest rows line up column for
        // column.
        label->setFixedSize(kByteBoxWidth, kByteBoxHeight);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Box);
        NameValueDisplay(label, IndexedName(QStringLiteral("lblHostResult"), n),
                         QStringLiteral("Host digest byte 0x%1").arg(HexByte(n)));
        lblHostResult_[n] = label;
    }
    lblAuthStatus_ = new QLabel;
    lblAuthStatus_->setAlignment(Qt::AlignCenter);
    QFont verdictFont = lblAuthStatus_->font();
    verdictFont.setPointSize(14);
    verdictFont.setBold(true);
    lblAuthStatus_->setFont(verdictFont);
    lblAuthStatus_->setMinimumHeight(30);
    NameValueDisplay(lblAuthStatus_, QStringLiteral("lblAuthStatus"),
                     QStringLiteral("Authentication verdict"));
    // The verdict stays hidden until ShowVerdict shows it, and HideResults hides it again at the
    // start of each later action.
    lblAuthStatus_->hide();
    auto* confirmGroup = new QGroupBox(QStringLiteral("Confirm Authentication"));
    auto* confirmLayout = new QVBoxLayout(confirmGroup);
    confirmLayout->setSpacing(2);
    confirmLayout->addWidget(new QLabel(QStringLiteral("Digest (160 bits)")));
    confirmLayout->addLayout(AddressRow(txtDigest_));
    confirmLayout->addSpacing(4);
    confirmLayout->addWidget(new QLabel(QStringLiteral("Host's SHA-1/HMAC Result")));
    confirmLayout->addLayout(AddressRow(lblHostResult_));
    confirmLayout->addWidget(lblAuthStatus_);

    cmdReadDigest_ = Button(QStringLiteral("Read Digest"), QStringLiteral("Command14"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cmdReadDigest_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(10, 6, 10, 6);
    page->setSpacing(4);
    page->addWidget(keyGroup);
    page->addWidget(messageGroup);
    page->addWidget(controlGroup);
    page->addWidget(confirmGroup);
    page->addLayout(bottom);
    page->addStretch(1);

    // Tab reads the byte rows as they are laid out, left to right: address 0x13 first.
    TabLeftToRight(txtMessage_);
    TabLeftToRight(txtDigest_);

    connect(cmdGenerateRandom_, &QPushButton::clicked, this, &AuthPage::GenerateRandom);
    connect(cmdWriteMessage_, &QPushButton::clicked, this, &AuthPage::SendMessage);
    connect(cmdAuth_, &QPushButton::clicked, this, &AuthPage::RunAuth);
    connect(cmdClear_, &QPushButton::clicked, this, &AuthPage::Clear);
    // toggled: a click, Space and an accessible Toggle or Press all write CONTROL; a CONTROL
    // read blocks the signal, so it never does.
    connect(chkPor_, &QPushButton::toggled, this,
            [this](bool checked) { ControlToggleClicked(chkPor_, checked); });
    connect(chkDone_, &QPushButton::toggled, this,
            [this](bool checked) { ControlToggleClicked(chkDone_, checked); });
    connect(cmdProgk0_, &QPushButton::clicked, this, [this] { ProgramKeyHalf(kControlProgK0); });
    connect(cmdProgk1_, &QPushButton::clicked, this, [this] { ProgramKeyHalf(kControlProgK1); });
    connect(cmdRefresh_, &QPushButton::clicked, this, &AuthPage::Refresh);
    connect(cmdReadDigest_, &QPushButton::clicked, this, &AuthPage::ReadDigest);
}

// Draws the digest boxes and the CONTROL toggles as bytes arrive; "Refresh" is disabled while
// CONTROL is read.
class AuthPage::View final : public OpObserver {
public:
    explicit View(AuthPage& page) : page_(page) {}

    // Digest addresses outside 0..19 are ignored; each CONTROL byte updates the two toggles.
    void ByteArrived(OpArea area, int address, int value) override {
        if (area == OpArea::Digest && address >= 0 && address < 20) {
            page_.txtDigest_[address]->setText(HexByte(value));
        } else if (area == OpArea::Control) {
            page_.ShowControlBits(value);
        }
    }
    void AreaBusy(OpArea area, bool busy) override {
        if (area != OpArea::Control) {
            return;
        }
        // The guard lives in the optional from the busy report until the matching idle report,
        // which resets it.
        if (busy) {
            refreshDisabled_.emplace(std::initializer_list<QWidget*>{page_.cmdRefresh_});
        } else {
            refreshDisabled_.reset();
        }
    }

private:
    AuthPage& page_;
    std::optional<DisabledWhileRunning> refreshDisabled_;
};

void AuthPage::HideResults() {
    lblAuthStatus_->hide();
}

void AuthPage::SetKeyText(const QString& key) {
    txtKey_->clear();
    txtKey_->setText(key);
}

// The filter is installed on the message byte boxes, so focusing any of them selects its contents.
// The event always goes on to the base filter.
bool AuthPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            box->selectAll();
            // A mouse click places the cursor after the focus arrives; select again after it.
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool AuthPage::CheckKey() {
    // The refusal text goes to the user, and the caller stops before any bus traffic.
    if (const std::optional<QString> refusal = KeyRefusal(txtKey_->text())) {
        context_.messages.Inform(*refusal);
        return false;
    }
    return true;
}

std::optional<Message> AuthPage::CheckedMessage() {
    int refused = 0;
    // On failure, refused holds the index of the first bad box, which then gets the focus.
    const std::optional<Message> message = EnteredMessage(BoxTexts(txtMessage_), &refused);
    if (!message) {
        context_.messages.Inform(MessageByteMessage(refused));
        txtMessage_[refused]->setFocus();
        return std::nullopt;
    }
    // On success the parsed message is shown back in the boxes before it is sent.
    ShowMessage(txtMessage_, *message);
    return message;
}

void AuthPage::ShowControlBits(int value) {
    // Without the blockers, setChecked would emit toggled and ControlToggleClicked would write
    // CONTROL in answer to a read.
    const QSignalBlocker blockPor(chkPor_);
    const QSignalBlocker blockDone(chkDone_);
    // Each toggle follows its own bit; a value with neither bit set unchecks both.
    chkPor_->setChecked((value & kControlPor) != 0);
    chkDone_->setChecked((value & kControlDone) != 0);
}

void AuthPage::GenerateRandom() {
    // No bus traffic, but like every action refused while a command runs.
    PageCommand command(context_, QString());
    if (command.Refused()) {
        return;
    }
    HideResults();
    // One byte is drawn per box, in the boxes' index order.
    SystemFractionSource source;
    for (QLineEdit* box : txtMessage_) {
        box->setText(HexByte(DrawMessageByte(source)));
    }
}

void AuthPage::SendMessage() {
    PageCommand command(context_, QStringLiteral("Send"));
    if (command.Refused()) {
        return;
    }
    HideResults();
    const std::optional<Message> message = CheckedMessage();
    if (!message) {
        return;
    }
    command.Run([&](OpTarget& target) {
        return CrcEnding(zv::WriteMessage(target, *message), QStringLiteral("message written"));
    });
}

void AuthPage::RunAuth() {
    PageCommand command(context_, ControlCaption(kControlAuth));
    // The key is checked only after the command is accepted, so a refused command shows no key
    // message.
    if (command.Refused() || !CheckKey()) {
        return;
    }
    HideResults();
    const std::optional<Message> message = CheckedMessage();
    if (!message) {
        return;
    }
    // The round is judged on the key and message as they are now: the boxes stay editable while
    // it waits.
    const QString key = txtKey_->text();
    command.Run([&](OpTarget& target) -> std::optional<QString> {
        View view(*this);
        const AuthResult result = AuthRound(target, view, key, *message);
        if (!result.started) {
            // A round that did not start ends with the CRC mismatch text and shows no verdict.
            return kCrcMismatchEnding;
        }
        ShowVerdict(result.host);
        // The verdict text just shown also becomes the command's ending.
        return lblAuthStatus_->text();
    });
}

// All twenty host digest bytes are shown whether or not the check passed; only the verdict's text
// and colour differ.
void AuthPage::ShowVerdict(const zv::HostCheck& check) {
    for (int n = 0; n < 20; ++n) {
        ShowValue(lblHostResult_[n], HexByte(check.digest[n]));
    }
    if (check.passed) {
        ShowValue(lblAuthStatus_, QStringLiteral("Authentication Successful"));
        SetMeaningColour(lblAuthStatus_, QColor(0, 192, 0));
    } else {
        ShowValue(lblAuthStatus_, QStringLiteral("Authentication Failed"));
        SetMeaningColour(lblAuthStatus_, QColor(255, 0, 0));
    }
    lblAuthStatus_->show();
}

void AuthPage::Clear() {
    PageCommand command(context_, ControlCaption(kControlClear));
    if (command.Refused()) {
        return;
    }
    HideResults();
    command.Run([](OpTarget& target) {
        return CrcEnding(WriteControl(target, kControlClear),
                         QStringLiteral("message and digest cleared"));
    });
}

void AuthPage::ControlToggleClicked(QPushButton* toggle, bool checked) {
    PageCommand command(context_, toggle->text());
    if (command.Refused()) {
        // Nothing happens, so the click leaves no trace either.
        const QSignalBlocker block(toggle);
        toggle->setChecked(!checked);
        return;
    }
    HideResults();
    // Any click clears POR and DONE on the device; the toggle keeps the state the click gave it.
    command.Run([](OpTarget& target) {
        return CrcEnding(WriteControl(target, kControlNone),
                         QStringLiteral("CONTROL written, POR and DONE cleared"));
    });
}

void AuthPage::ProgramKeyHalf(int value) {
    // value is the CONTROL mask of the half being programmed, and its bit name is the command's
    // name.
    PageCommand command(context_, ControlCaption(value));
    if (command.Refused()) {
        return;
    }
    HideResults();
    command.Run([value](OpTarget& target) {
        return CrcEnding(zv::ProgramKeyHalf(target, value),
                         QStringLiteral("key half programmed from the message"));
    });
}

void AuthPage::Refresh() {
    PageCommand command(context_, QStringLiteral("Refresh"));
    if (command.Refused()) {
        return;
    }
    HideResults();
    command.Run([this](OpTarget& target) {
        View view(*this);
        // The ending reports the device's cached CONTROL value; CrcEnding is passed whether the
        // read succeeded.
        const bool read = ReadControl(target, view) == ReadResult::Ok;
        return CrcEnding(
            read, QStringLiteral("CONTROL reads %1").arg(HexByte(target.device.ControlValue())));
    });
}

void AuthPage::ReadDigest() {
    PageCommand command(context_, QStringLiteral("Read Digest"));
    if (command.Refused()) {
        return;
    }
    // Unlike the other bus actions, reading the digest leaves the current verdict on screen.
    command.Run([this](OpTarget& target) {
        View view(*this);
        return CrcEnding(zv::ReadDigest(target, view) == ReadResult::Ok,
                         QStringLiteral("20 digest bytes read"));
    });
}

}  // namespace zv

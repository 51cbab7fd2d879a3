#include "pages/KeyPgmPage.h"

#include "device/Device.h"
#include "hex/Hex.h"
#include "messages/Messages.h"
#include "ops/AuthEntry.h"
#include "ops/AuthOps.h"
#include "pages/AuthPage.h"
#include "pages/Contrast.h"
#include "pages/PageCommand.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

#include <optional>

namespace zv {

namespace {

// Per half: K0 is half 0, K1 half 1.
struct Half {
    const char* checkCaption;
    const char* userBoxName;
};
constexpr std::array<Half, 2> kHalves = {{
    {"K0 (lowest 64 bits of key)", "txtRandomMsg"},
    {"K1 (highest 64 bits of key)", "txtRandomMsg2"},
}};

}  // namespace

KeyPgmPage::KeyPgmPage(PageContext& context, AuthPage& authPage, QWidget* parent)
    : QWidget(parent), context_(context), authPage_(authPage) {
    NameControl(this, QStringLiteral("picKeyGeneration"), QStringLiteral("KEY PGM page"));

    // Message generation.
    auto* generationFrame = new QGroupBox(QStringLiteral("Message Generation"));
    NameControl(generationFrame, QStringLiteral("fraMessageGeneration"),
                QStringLiteral("Message Generation"));
    auto* generationLayout = new QVBoxLayout(generationFrame);
    const std::array<QString, 2> options = {QStringLiteral("Random"), QStringLiteral("User Input")};
    for (int i = 0; i < 2; ++i) {
        optMessageSelection_[i] = new QRadioButton(options[i]);
        NameControl(optMessageSelection_[i], IndexedName(QStringLiteral("optMessageSelection"), i),
                    options[i]);
        generationLayout->addWidget(optMessageSelection_[i]);
    }

    // Key halves.
    auto* keyFrame = new QGroupBox(QStringLiteral("Key to program"));
    NameControl(keyFrame, QStringLiteral("fraKeyToProgram"), QStringLiteral("Key to program"));
    auto* keyGrid = new QGridLayout(keyFrame);
    for (int half = 0; half < 2; ++half) {
        const QString caption = QLatin1String(kHalves[half].checkCaption);
        chkKey_[half] = new QCheckBox(caption);
        chkKey_[half]->setChecked(true);
        NameControl(chkKey_[half], IndexedName(QStringLiteral("chkKey"), half), caption);
        lblKeyStatus_[half] = new QLabel;
        SetMeaningColour(lblKeyStatus_[half], QColor(255, 0, 0));
        lblKeyStatus_[half]->setMinimumWidth(220);
        NameValueDisplay(lblKeyStatus_[half], IndexedName(QStringLiteral("lblKeyStatus"), half),
                         QStringLiteral("K%1 programming result").arg(half));
        keyGrid->addWidget(chkKey_[half], half, 0);
        keyGrid->addWidget(lblKeyStatus_[half], half, 1);
    }
    keyGrid->setColumnStretch(1, 1);

    auto* topRow = new QHBoxLayout;
    topRow->addWidget(generationFrame);
    topRow->addWidget(keyFrame, 1);

    // Random messages.
    fraRandomGeneration_ = new QGroupBox(QStringLiteral("Random Generation"));
    NameControl(fraRandomGeneration_, QStringLiteral("fraRandomGeneration"),
                QStringLiteral("Random Generation"));
    auto* randomGrid = new QGridLayout(fraRandomGeneration_);
    for (int half = 0; half < 2; ++half) {
        randomLabels_[half] = new QLabel(QStringLiteral("Random Message %1").arg(half));
        txtRandom_[half] = new QLineEdit;
        txtRandom_[half]->setMaxLength(40);
        txtRandom_[half]->setReadOnly(true);
        txtRandom_[half]->setMinimumWidth(330);
        NameControl(txtRandom_[half], IndexedName(QStringLiteral("txtRandom"), half),
                    QStringLiteral("Random Message %1").arg(half));
        randomGrid->addWidget(randomLabels_[half], half, 0);
        randomGrid->addWidget(txtRandom_[half], half, 1);
    }
    randomGrid->setColumnStretch(2, 1);
    // Both frames stay visible and keep their size when their contents are hidden.
    fraRandomGeneration_->setMinimumHeight(90);

    // Typed messages: box 19 (message address 0x13) at the left, box 0 at the right.
    fraUserInput_ = new QGroupBox(QStringLiteral("User Input"));
    NameControl(fraUserInput_, QStringLiteral("fraUserInput"), QStringLiteral("User Input"));
    auto* userGrid = new QGridLayout(fraUserInput_);
    userGrid->setHorizontalSpacing(2);
    for (int half = 0; half < 2; ++half) {
        userInputLabels_[half] = new QLabel(QStringLiteral("Message %1").arg(half));
        userGrid->addWidget(userInputLabels_[half], half, 0);
        for (int n = 0; n < 20; ++n) {
            QLineEdit* box =
                ByteBox(IndexedName(QLatin1String(kHalves[half].userBoxName), n),
                        QStringLiteral("Message %1 byte 0x%2").arg(half).arg(HexByte(n)));
            txtUserMessage_[half][n] = box;
            userGrid->addWidget(box, half, 20 - n);
        }
    }
    userGrid->setColumnMinimumWidth(0, 70);
    userGrid->setColumnStretch(21, 1);
    fraUserInput_->setMinimumHeight(90);

    // The key.
    lblKey_ = new QLabel;
    lblKey_->setFrameShape(QFrame::Box);
    lblKey_->setAutoFillBackground(true);
    // A white box: its text is black in any palette (a dark one's light text would vanish).
    QPalette keyPalette = lblKey_->palette();
    keyPalette.setColor(QPalette::Window, Qt::white);
    SetTextColour(keyPalette, Qt::black);
    lblKey_->setPalette(keyPalette);
    QFont keyFont = lblKey_->font();
    keyFont.setPointSize(keyFont.pointSize() + 3);
    lblKey_->setFont(keyFont);
    lblKey_->setMinimumHeight(30);
    lblKey_->setAlignment(Qt::AlignCenter);
    // Focusable from the keyboard, so the key can be reached, read and copied without a mouse.
    lblKey_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblKey_->setFocusPolicy(Qt::StrongFocus);  // the flags alone give it click focus only
    NameValueDisplay(lblKey_, QStringLiteral("lblKey"), QStringLiteral("Generated Key"));
    // Beside the key while the device has not proved it.
    lblKeyUnverified_ = new QLabel(QStringLiteral("Unverified"));
    SetMeaningColour(lblKeyUnverified_, QColor(255, 0, 0));
    NameControl(lblKeyUnverified_, QStringLiteral("lblKeyUnverified"),
                QStringLiteral("Generated key not verified by the device"));
    lblKeyUnverified_->hide();
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("Generated Key")));
    keyRow->addWidget(lblKey_, 1);
    keyRow->addWidget(lblKeyUnverified_);

    cmdGenerateKey_ = new QPushButton(QStringLiteral("Generate Key"));
    NameControl(cmdGenerateKey_, QStringLiteral("cmdGenerateKey"), QStringLiteral("Generate Key"));
    cmdTransferKey_ = new QPushButton(QStringLiteral("Transfer Key"));
    NameControl(cmdTransferKey_, QStringLiteral("cmdTransferKey"), QStringLiteral("Transfer Key"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdGenerateKey_);
    buttons->addWidget(cmdTransferKey_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(10, 8, 10, 8);
    page->addLayout(topRow);
    page->addWidget(fraRandomGeneration_);
    page->addWidget(fraUserInput_);
    page->addSpacing(8);
    page->addLayout(keyRow);
    page->addLayout(buttons);
    page->addStretch(1);

    connect(optMessageSelection_[0], &QRadioButton::toggled, this, &KeyPgmPage::ApplyLayout);
    // toggled: a click, Space and an accessible Toggle all come here.
    for (QCheckBox* box : chkKey_) {
        connect(box, &QCheckBox::toggled, this, &KeyPgmPage::KeyBoxClicked);
    }
    connect(cmdGenerateKey_, &QPushButton::clicked, this, &KeyPgmPage::GenerateKey);
    connect(cmdTransferKey_, &QPushButton::clicked, this, &KeyPgmPage::TransferKey);

    // Tab reads the byte rows as they are laid out, left to right: address 0x13 first.
    for (const std::array<QLineEdit*, 20>& row : txtUserMessage_) {
        TabLeftToRight(row);
    }
    SelectRandom();
}

void KeyPgmPage::ClearKeyStatus() {
    for (QLabel* label : lblKeyStatus_) {
        ShowValue(label, QString());
    }
}

void KeyPgmPage::SelectRandom() {
    optMessageSelection_[0]->setChecked(true);
    ApplyLayout();
}

void KeyPgmPage::ApplyLayout() {
    const bool random = optMessageSelection_[0]->isChecked();
    fraRandomGeneration_->setEnabled(random);
    fraUserInput_->setEnabled(!random);
    for (int half = 0; half < 2; ++half) {
        randomLabels_[half]->setVisible(random);
        txtRandom_[half]->setVisible(random);
        userInputLabels_[half]->setVisible(!random);
        for (QLineEdit* box : txtUserMessage_[half]) {
            box->setVisible(!random);
        }
    }
}

void KeyPgmPage::KeyBoxClicked() {
    ClearKeyStatus();
    cmdTransferKey_->setEnabled(chkKey_[0]->isChecked() && chkKey_[1]->isChecked());
    for (int half = 0; half < 2; ++half) {
        const bool checked = chkKey_[half]->isChecked();
        for (QLineEdit* box : txtUserMessage_[half]) {
            if (!checked) {
                box->clear();
            }
            box->setEnabled(checked);
        }
    }
}

void KeyPgmPage::TransferKey() {
    PageCommand command(context_, QStringLiteral("Transfer Key"));
    if (command.Refused()) {
        return;
    }
    authPage_.SetKeyText(lblKey_->text());
    ClearKeyStatus();
    command.Ended(QStringLiteral("the key is in the AUTH page's key box"));
}

KeyPgmPage::Selection KeyPgmPage::CurrentSelection() const {
    return {{chkKey_[0]->isChecked(), chkKey_[1]->isChecked()},
            optMessageSelection_[0]->isChecked()};
}

// Draws a Generate Key run: the messages as they are made, each half's result, the key.
class KeyPgmPage::RunView final : public OpObserver {
public:
    RunView(KeyPgmPage& page, const Selection& selection) : page_(page), selection_(selection) {}

    void KeyMessageChosen(int half, const std::optional<Message>& message) override {
        page_.keyMessages_[half] = message;
        if (selection_.random) {
            page_.txtRandom_[half]->setText(message ? message->Text() : QString());
        } else if (message) {
            // The typed boxes rewritten as two digits each.
            ShowMessage(page_.txtUserMessage_[half], *message);
        }
    }
    void KeyHalfProgrammed(int half) override {
        ShowValue(page_.lblKeyStatus_[half], kProgrammedText[half]);
    }
    // The key is shown as soon as it is made, unverified until the device has proved it.
    void KeyMade(const QString& key) override {
        ShowValue(page_.lblKey_, key);
        page_.ShowKeyVerified(false);
    }
    void KeyChecked(bool verified) override { page_.ShowKeyVerified(verified); }

private:
    KeyPgmPage& page_;
    const Selection& selection_;
};

void KeyPgmPage::GenerateKey() {
    PageCommand command(context_, QStringLiteral("Generate Key"));
    if (command.Refused()) {
        return;
    }
    if (!chkKey_[0]->isChecked() && !chkKey_[1]->isChecked()) {
        context_.messages.Inform(kSelectAHalf);
        return;
    }
    // The run keeps to the choices it started with: the boxes stay live during its waits, and a
    // half ticked after its turn was skipped must not be shown as made.
    const Selection selection = CurrentSelection();
    KeyRequest request;
    request.halves = selection.halves;
    if (!selection.random) {
        // Judged now, refused at the half's turn: a bad byte in message 1 stops the run after K0.
        for (int half = 0; half < 2; ++half) {
            request.messages[half] = TypedKeyMessage(BoxTexts(txtUserMessage_[half]));
            request.badEntry[half] = !request.messages[half];
        }
    }
    command.Run([&](OpTarget& target) {
        RunView view(*this, selection);
        const KeyResult result = zv::GenerateKey(target, view, request);
        if (!result.completed) {
            return QStringLiteral("stopped, see the message");
        }
        // The key itself stays on its page: the status bar shows on every page and is spoken.
        return result.verified ? QStringLiteral("key programmed and verified")
                               : QStringLiteral("key programmed, not verified");
    });
}

void KeyPgmPage::ShowKeyVerified(bool verified) {
    lblKeyUnverified_->setVisible(!verified);
}

}  // namespace zv

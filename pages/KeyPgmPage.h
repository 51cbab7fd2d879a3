#pragma once

#include "digest/Message.h"

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zv {

struct PageContext;
class AuthPage;

// "KEY PGM": key messages, programming and locking the key halves (picKeyGeneration).
class KeyPgmPage : public QWidget {
    Q_OBJECT
public:
    KeyPgmPage(PageContext& context, AuthPage& authPage, QWidget* parent = nullptr);

    // Start-up: empties both lblKeyStatus labels; selects "Random" and applies its layout.
    void ClearKeyStatus();
    void SelectRandom();

    // The key messages of the last run (message 0 for K0, message 1 for K1), 40 digits with
    // the byte for message address 0x13 first, or empty.
    QString KeyMessage(int half) const {
        return keyMessages_[half] ? keyMessages_[half]->Text() : QString();
    }

private:
    // What a run of Generate Key was started with.
    struct Selection {
        std::array<bool, 2> halves;  // chkKey(0), chkKey(1)
        bool random;                 // "Random", not "User Input"
    };
    Selection CurrentSelection() const;

    void ApplyLayout();
    void KeyBoxClicked();
    void GenerateKey();
    void TransferKey();

    class RunView;
    // Shows or hides the "Unverified" mark beside the key.
    void ShowKeyVerified(bool verified);

    PageContext& context_;
    AuthPage& authPage_;
    std::array<std::optional<Message>, 2> keyMessages_;

    std::array<QRadioButton*, 2> optMessageSelection_{};
    std::array<QCheckBox*, 2> chkKey_{};
    std::array<QLabel*, 2> lblKeyStatus_{};
    QGroupBox* fraRandomGeneration_ = nullptr;
    std::array<QLabel*, 2> randomLabels_{};
    std::array<QLineEdit*, 2> txtRandom_{};
    QGroupBox* fraUserInput_ = nullptr;
    std::array<QLabel*, 2> userInputLabels_{};
    // txtRandomMsg (message 0) and txtRandomMsg2 (message 1); index = message address.
    std::array<std::array<QLineEdit*, 20>, 2> txtUserMessage_{};
    QLabel* lblKey_ = nullptr;
    QLabel* lblKeyUnverified_ = nullptr;
    QPushButton* cmdGenerateKey_ = nullptr;
    QPushButton* cmdTransferKey_ = nullptr;
};

}  // namespace zv

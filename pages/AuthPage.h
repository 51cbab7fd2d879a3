#pragma once

#include "device/Device.h"

#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zv {

struct PageContext;

// "AUTH": message, CONTROL bits, digest and the challenge-response verdict (picAuthentication).
class AuthPage : public QWidget {
    Q_OBJECT
public:
    explicit AuthPage(PageContext& context, QWidget* parent = nullptr);

    // Hides lblAuthStatus (page change).
    void HideResults();
    // Replaces the text of txtKey ("Transfer Key").
    void SetKeyText(const QString& key);

    // The host check: lays KeyedDigest of the key and the message boxes into lblHostResult,
    // compares it with the digest boxes and shows the verdict. True when it passed.
    bool Authenticate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The button actions.
    void GenerateRandom();
    void SendMessage();
    void RunAuth();
    void Clear();
    void ControlToggleClicked(QPushButton* toggle, bool checked);
    void ProgramKeyHalf(int value);
    void Refresh();
    void ReadDigest();

    // The key checks; shows the refusal. lblAuthStatus stays as it is.
    bool CheckKey();
    // The message boxes rewritten as two upper-case digits and their bytes (index = message
    // address); nothing, after the refusal has been shown, when a box is not one or two digits.
    std::optional<std::array<int, 20>> CheckedMessage();
    // DONE and POR from a CONTROL value; no click handler runs, so CONTROL is not written.
    void ShowControlBits(int value);
    // The message boxes' texts joined, message address 0x13 first.
    QString MessageBoxesText() const;
    // The host check after AUTH: it passes only when this run's digest read passed its CRCs.
    bool HostCheck(bool digestRead);
    // Reports how a button's command ended (ran: the session ran it to its end; ok: the device
    // confirmed it, else the CRC did not match).
    void EndedWith(const QString& command, bool ran, bool ok, const QString& how);

    class View;

    PageContext& context_;

    QLineEdit* txtKey_ = nullptr;
    std::array<QLineEdit*, 20> txtMessage_{};
    std::array<QLineEdit*, 20> txtDigest_{};
    std::array<QLabel*, 20> lblHostResult_{};
    QLabel* lblAuthStatus_ = nullptr;
    QPushButton* cmdGenerateRandom_ = nullptr;
    QPushButton* cmdWriteMessage_ = nullptr;
    QPushButton* cmdProgk1_ = nullptr;
    QPushButton* cmdProgk0_ = nullptr;
    QPushButton* cmdClear_ = nullptr;
    QPushButton* chkPor_ = nullptr;
    QPushButton* chkDone_ = nullptr;
    QPushButton* cmdAuth_ = nullptr;
    QPushButton* cmdRefresh_ = nullptr;
    QPushButton* command14_ = nullptr;
};

}  // namespace zv

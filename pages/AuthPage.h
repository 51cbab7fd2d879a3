#pragma once

#include "device/Device.h"
#include "digest/Message.h"

#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zv {

struct HostCheck;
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
    // The message boxes rewritten as two upper-case digits and the message they hold; nothing,
    // after the refusal has been shown, when a box is not one or two digits.
    std::optional<Message> CheckedMessage();
    // DONE and POR from a CONTROL value; no click handler runs, so CONTROL is not written.
    void ShowControlBits(int value);
    // The host check's result: the host digest in lblHostResult and the verdict.
    void ShowVerdict(const HostCheck& check);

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
    QPushButton* cmdReadDigest_ = nullptr;
};

}  // namespace zv

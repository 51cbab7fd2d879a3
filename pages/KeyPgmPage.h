#pragma once

#include <QWidget>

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
    // Recomputes the key text from the key messages and check boxes and shows it in lblKey.
    void DetermineKey();

private:
    PageContext& context_;
    AuthPage& authPage_;
};

}  // namespace zv

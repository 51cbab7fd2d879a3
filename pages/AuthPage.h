#pragma once

#include <QWidget>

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

private:
    PageContext& context_;
};

}  // namespace zv

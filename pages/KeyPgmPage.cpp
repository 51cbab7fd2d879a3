#include "pages/KeyPgmPage.h"

#include "pages/PageContext.h"

namespace zv {

// Placeholder until the page is built.
KeyPgmPage::KeyPgmPage(PageContext& context, AuthPage& authPage, QWidget* parent)
    : QWidget(parent), context_(context), authPage_(authPage) {}

void KeyPgmPage::ClearKeyStatus() {}
void KeyPgmPage::SelectRandom() {}
void KeyPgmPage::DetermineKey() {}

}  // namespace zv

#include "pages/AuthPage.h"

#include "pages/PageContext.h"

namespace zv {

// Placeholder until the page is built.
AuthPage::AuthPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {}

}  // namespace zv

namespace zv {
void AuthPage::HideResults() {}
void AuthPage::SetKeyText(const QString&) {}
}  // namespace zv

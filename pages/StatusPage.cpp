#include "pages/StatusPage.h"

#include "pages/PageContext.h"

namespace zv {

// Placeholder until the page is built.
StatusPage::StatusPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {}

}  // namespace zv

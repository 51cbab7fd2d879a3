#include "pages/RomCmdPage.h"

#include "pages/PageContext.h"

namespace zv {

// Placeholder until the page is built.
RomCmdPage::RomCmdPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {}

}  // namespace zv

namespace zv {
void RomCmdPage::SelectSingleDevice() {}
}  // namespace zv

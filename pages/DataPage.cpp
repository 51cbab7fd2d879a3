#include "pages/DataPage.h"

#include "pages/PageContext.h"

namespace zv {

// Placeholder until the page is built.
DataPage::DataPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {}

}  // namespace zv

namespace zv {
void DataPage::HideResults() {}
void DataPage::OpenOtpFile() {}
void DataPage::SaveOtpFile() {}
void DataPage::OpenEepromFile() {}
void DataPage::SaveEepromFile() {}
}  // namespace zv

#pragma once

#include <QWidget>

namespace zv {

struct PageContext;

// "ROM CMD": bus search, device selection, read ROM and the addressing mode (picRomCommand).
class RomCmdPage : public QWidget {
    Q_OBJECT
public:
    explicit RomCmdPage(PageContext& context, QWidget* parent = nullptr);

    // Selects "Single Device (Skip Rom is used)" and lays the page out for it (start-up).
    void SelectSingleDevice();

private:
    PageContext& context_;
};

}  // namespace zv

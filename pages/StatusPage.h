#pragma once

#include <QWidget>

namespace zv {

struct PageContext;

// "STATUS": the status table and the write-protection buttons (picStatus).
class StatusPage : public QWidget {
    Q_OBJECT
public:
    explicit StatusPage(PageContext& context, QWidget* parent = nullptr);

    bool ProtectionBitsUpdating() const { return protectionBitsUpdating_; }
    void SetProtectionBitsUpdating(bool on) { protectionBitsUpdating_ = on; }

private:
    PageContext& context_;
    bool protectionBitsUpdating_ = false;
};

}  // namespace zv

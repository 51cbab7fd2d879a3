#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zv {

struct PageContext;

// "ROM CMD": bus search, device selection, read ROM and the addressing mode (picRomCommand).
class RomCmdPage : public QWidget {
    Q_OBJECT
public:
    explicit RomCmdPage(PageContext& context, QWidget* parent = nullptr);

    // Selects "Single Device (Skip Rom is used)" and lays the page out for it (start-up).
    void SelectSingleDevice();

    // The page's commands, as their buttons run them.
    void SearchId();
    void SelectDevice();
    void ReadId();

private:
    // Option1 click: refused while a bus command runs, else ApplyMode.
    void ModeClicked();
    // The addressing mode and the controls that go with it.
    void ApplyMode();

    PageContext& context_;
    // Whether the press being clicked changed the mode (and so was handled already).
    bool modeToggled_ = false;
    QGroupBox* searchFrame_;
    QPlainTextEdit* devicesFound_;
    QPushButton* searchButton_;
    QGroupBox* matchFrame_;
    QLabel* idPrompt_;
    QLineEdit* idEntry_;
    QPushButton* selectButton_;
    QGroupBox* readFrame_;
    QLabel* romId_;
    QPushButton* readButton_;
    QGroupBox* applicationFrame_;
    QRadioButton* single_;
    QRadioButton* multiple_;
};

}  // namespace zv

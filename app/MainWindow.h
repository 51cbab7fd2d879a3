#pragma once

#include "app/Help.h"
#include "pages/CommandReport.h"
#include "pages/PageContext.h"
#include "stack/AdapterChoice.h"

#include <QMainWindow>
#include <QString>

#include <array>

class QAction;
class QLabel;
class QProgressBar;
class QMenu;
class QPushButton;
class QTimer;

namespace zv {

class AboutBox;
class AuthPage;
class BusMonitorWindow;
class BusStack;
class DataPage;
class KeyPgmPage;
class Messages;
class PageTab;
class PageTabList;
class RomCmdPage;
class StatusPage;

// "Error #: 1  description": a load error that ends the program.
QString LoadErrorText(int number, const QString& description);

// Form2: the page tabs, the five page panels, the menus and the status bar.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPageCount = 5;
    static constexpr int kOuterWidth = 800;
    static constexpr int kOuterHeight = 600;

    // about: the splash during Load and the "&About" box.
    MainWindow(BusStack& stack, AboutBox& about, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The load sequence, ending with the splash hidden; the caller shows the window after it.
    // False when a load error was reported: the program then ends.
    bool Load();

    // Tab click, and the tab colours under the mouse.
    void ClickTab(int index);
    void HoverTab(int index);
    void HoverBackground();
    // Ctrl+Tab / Ctrl+PgDn (step 1) and Ctrl+Shift+Tab / Ctrl+PgUp (step -1), from anywhere in
    // the window: the next or previous page, with the focus on its tab.
    void StepTab(int step);

    int SelectedTab() const { return selected_; }
    QWidget* Page(int index) const { return pages_[static_cast<std::size_t>(index)]; }
    PageTab* Tab(int index) const { return tabs_[static_cast<std::size_t>(index)]; }
    QWidget* focusTarget() const { return focusTarget_; }
    BusMonitorWindow* busMonitor() const { return busMonitor_; }
    // View > Bus Monitor.
    void ShowBusMonitor();

    // The help window, once "&Topics" or F1 has opened it; nullptr before.
    HelpWindow* helpWindow() const { return helpWindow_; }

signals:
    // The window is closing: the program ends.
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void BuildPages();
    void SetDataFileItemsVisible(bool visible);
    void PlaceFocusTarget();
    void MarkSelected(int index);
    void ApplyFixedSize();
    void CentreOnScreen();
    void SetUpStatusBar();
    void UpdateClock();
    // The first panel's text, elided to its width; the whole in its tooltip and accessible name.
    void FitStatusPanel();
    // The first panel: what the tool is talking to, then how the last command ended.
    void ShowCommandEnding(const QString& ending);
    // Tab from a page tab: into the shown page.
    void FocusShownPage();
    void LayOutPages();
    void ShowOnlyPage(int index);
    void ShowHelp();
    void ShowAbout();
    bool CommandRunning() const;
    Messages& messages();

    BusStack& stack_;
    CommandReport report_;  // how each command ended, for the status bar
    PageContext context_;
    AboutBox& about_;
    QWidget* background_;
    PageTabList* tabList_;
    std::array<PageTab*, kPageCount> tabs_{};
    std::array<QWidget*, kPageCount> pages_{};
    QWidget* focusTarget_;
    RomCmdPage* romCmdPage_ = nullptr;
    DataPage* dataPage_ = nullptr;
    StatusPage* statusPage_ = nullptr;
    AuthPage* authPage_ = nullptr;
    KeyPgmPage* keyPgmPage_ = nullptr;
    BusMonitorWindow* busMonitor_ = nullptr;
    std::array<QAction*, 4> dataFileItems_{};
    QLabel* statusPanel_ = nullptr;
    QString statusText_;
    QLabel* datePanel_ = nullptr;
    QLabel* timePanel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    HelpWindow* helpWindow_ = nullptr;
    int selected_ = 0;
};

}  // namespace zv

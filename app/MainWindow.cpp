#include "app/MainWindow.h"

#include "app/AboutBox.h"
#include "app/BusMonitorWindow.h"
#include "app/PageTab.h"
#include "app/ProgramIcon.h"
#include "hex/RomId.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "messages/Messages.h"
#include "pages/AuthPage.h"
#include "pages/CommandReport.h"
#include "pages/DataPage.h"
#include "pages/KeyPgmPage.h"
#include "pages/RomCmdPage.h"
#include "pages/StatusPage.h"
#include "pages/Widgets.h"
#include "stack/BusStack.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <new>

namespace zv {

namespace {

// The splash stays up this long while the window handles its events.
constexpr double kSplashWait = 1.0;

struct PageInfo {
    const char* tab;
    const char* panel;
    const char* title;
};
constexpr PageInfo kPages[MainWindow::kPageCount] = {
    {"ROM CMD", "picRomCommand", "ROM commands page"},
    {"DATA", "pic1712", "Memory data page"},
    {"STATUS", "picStatus", "Status page"},
    {"AUTH", "picAuthentication", "Authentication page"},
    {"KEY PGM", "picKeyGeneration", "Key programming page"},
};
constexpr int kDataPage = 1;

// The tab column on the left; the pages fill the rest.
constexpr int kTabLeft = 8;
constexpr int kTabTop = 12;
constexpr int kTabWidth = 104;
constexpr int kTabHeight = 40;
constexpr int kTabStep = 52;
constexpr int kPageLeft = kTabLeft + kTabWidth + 8;
constexpr int kPanelWidth = 100;

const char* const kTabIndex = "zvTabIndex";

// The window's own background behind the tab column. Painted rather than set in the palette,
// which the pages would inherit.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(88, 104, 128));
    }
};

// While a command runs, its waits handle window events: a context menu (a text box's or a scroll
// bar's, by mouse or keyboard) runs an event loop of its own, and opened from a wait it would hold
// that wait open until it closes. Refused with the beep instead, in every window of the tool.
class NoMenusWhileRunning final : public QObject {
public:
    NoMenusWhileRunning(BusSession& session, Messages& messages, QObject* parent)
        : QObject(parent), session_(session), messages_(messages) {
        qApp->installEventFilter(this);
    }
    ~NoMenusWhileRunning() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu && session_.Busy()) {
            messages_.Beep();
            return true;
        }
        return false;
    }

private:
    BusSession& session_;
    Messages& messages_;
};

const char* const kStatusPanelName = "StatusBar1.Panels(1)";

// The first panel as assistive technology sees it: a notification, which screen readers speak
// when it is shown, as it is after each command with how the command ended.
QAccessibleInterface* StatusPanelInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("QLabel") &&
        object->objectName() == QLatin1String(kStatusPanelName)) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    }
    return nullptr;
}

// Numbers of the load errors that end the program.
constexpr int kLoadErrorUnexpected = 1;
constexpr int kLoadErrorOutOfMemory = 2;

}  // namespace

QString LoadErrorText(int number, const QString& description) {
    return QStringLiteral("Error #: ") + QString::number(number) + QStringLiteral("  ") +
           description;
}

MainWindow::MainWindow(BusStack& stack, AboutBox& about, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      stack_(stack),
      context_(PageContextOf(stack, report_)),
      about_(about),
      background_(new Backdrop(this)),
      tabList_(new PageTabList(background_)),
      focusTarget_(new FocusTarget(background_)) {
    NameControl(this, QStringLiteral("Form2"), kAppTitle);
    setWindowIcon(ProgramIconSet());
    setCentralWidget(background_);
    NameControl(background_, QStringLiteral("Form2Background"), QStringLiteral("Page tabs"));
    // Mouse moves reach the background only where no control lies: that is where the tab
    // colours go back to normal.
    background_->setMouseTracking(true);
    background_->installEventFilter(this);

    // Behind the first tab, so that the focus has somewhere to go that shows no caret.
    NameControl(focusTarget_, QStringLiteral("cmdFocusTarget"), QStringLiteral("Page tabs"));
    focusTarget_->setFixedSize(2, 2);

    // The gaps between the tabs count as the window's background for the hover colours.
    tabList_->setGeometry(kTabLeft, kTabTop, kTabWidth, (kPageCount - 1) * kTabStep + kTabHeight);
    tabList_->setMouseTracking(true);
    tabList_->installEventFilter(this);
    for (int k = 0; k < kPageCount; ++k) {
        auto* tab = new PageTab(k, QString::fromLatin1(kPages[k].tab), tabList_);
        tab->setGeometry(0, k * kTabStep, kTabWidth, kTabHeight);
        connect(tab, &PageTab::pressed, this, &MainWindow::ClickTab);
        tab->setProperty(kTabIndex, k);
        tab->textBox()->setProperty(kTabIndex, k);
        tab->installEventFilter(this);
        tab->textBox()->installEventFilter(this);
        tabs_[static_cast<std::size_t>(k)] = tab;
    }
    BuildMenus();
    const struct {
        QKeySequence keys;
        int step;
    } steps[] = {{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                 {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                 {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
    for (const auto& entry : steps) {
        auto* shortcut = new QShortcut(entry.keys, this);
        const int step = entry.step;
        connect(shortcut, &QShortcut::activated, this, [this, step] { StepTab(step); });
    }
    new NoMenusWhileRunning(stack_.session(), stack_.messages(), this);
    statusBar()->setSizeGripEnabled(false);
    NameControl(statusBar(), QStringLiteral("StatusBar1"), QStringLiteral("Status bar"));
}

MainWindow::~MainWindow() = default;

Messages& MainWindow::messages() {
    return stack_.messages();
}

void MainWindow::BuildMenus() {
    // A menu item that can open a modal box (a file dialog, a message, About) does its work after
    // the menu, or an accessibility Press, has returned: the caller would otherwise wait until the
    // box closes, and automation would take the late answer for a failure.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    NameControl(file, QStringLiteral("mnuFile"), QStringLiteral("File"));
    // Off the DATA page the menu is the separator and "E&xit"; keep that separator drawn.
    file->setSeparatorsCollapsible(false);
    struct Item {
        const char* caption;
        const char* name;
        void (DataPage::*command)();
    };
    const Item items[] = {
        {"Open &OTP File", "mnuOpenOtpFile", &DataPage::OpenOtpFile},
        {"Save O&TP File", "mnuSaveOtpFile", &DataPage::SaveOtpFile},
        {"Open&EEPROM File", "mnuOpenEepromFile", &DataPage::OpenEepromFile},
        {"Save EE&PROM File", "mnuSaveEepromFile", &DataPage::SaveEepromFile},
    };
    for (std::size_t i = 0; i < std::size(items); ++i) {
        QAction* action = file->addAction(QString::fromLatin1(items[i].caption));
        action->setObjectName(QString::fromLatin1(items[i].name));
        const auto command = items[i].command;
        connect(
            action, &QAction::triggered, this,
            [this, command] {
                if (dataPage_ != nullptr) {
                    (dataPage_->*command)();
                }
            },
            Qt::QueuedConnection);
        dataFileItems_[i] = action;
    }
    file->addSeparator()->setObjectName(QStringLiteral("mnuSeparator"));
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // The monitor listens from the start, so it shows what happened before it was opened.
    busMonitor_ = new BusMonitorWindow(stack_.bus(), stack_.messages(), this);
    busMonitor_->SetBusyCheck([this] { return stack_.session().Busy(); });
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    NameControl(view, QStringLiteral("mnuView"), QStringLiteral("View"));
    QAction* monitor = view->addAction(QStringLiteral("&Bus Monitor"));
    monitor->setObjectName(QStringLiteral("mnuBusMonitor"));
    connect(monitor, &QAction::triggered, this, &MainWindow::ShowBusMonitor);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    NameControl(help, QStringLiteral("mnuHelp"), QStringLiteral("Help"));
    QAction* topics = help->addAction(QStringLiteral("&Topics"));
    topics->setObjectName(QStringLiteral("mnuTopics"));
    topics->setShortcut(QKeySequence(Qt::Key_F1));
    connect(topics, &QAction::triggered, this, &MainWindow::ShowHelp, Qt::QueuedConnection);
    QAction* about = help->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("mnuAbout"));
    connect(about, &QAction::triggered, this, &MainWindow::ShowAbout, Qt::QueuedConnection);
}

bool MainWindow::Load() {
    try {
        QString problem;
        if (!stack_.OpenAdapter(&problem)) {
            messages().Inform(problem.isEmpty() ? kUsbError
                                                : kUsbError + QStringLiteral("\n\n") + problem);
        }
        BuildPages();
        statusPage_->SetProtectionBitsUpdating(false);
        keyPgmPage_->ClearKeyStatus();
        SetDataFileItemsVisible(false);
        setWindowTitle(kAppTitle);
        PlaceFocusTarget();
        MarkSelected(0);
        ApplyFixedSize();
        CentreOnScreen();
        SetUpStatusBar();
        LayOutPages();
        ShowOnlyPage(0);
        romCmdPage_->SelectSingleDevice();
        keyPgmPage_->SelectRandom();
        stack_.bus().SettleDelay(kSplashWait);
        about_.hide();
    } catch (const WaitAborted&) {
        return false;  // the program is closing
    } catch (const std::bad_alloc&) {
        messages().Inform(LoadErrorText(kLoadErrorOutOfMemory, QStringLiteral("Out of memory")));
        return false;
    } catch (const std::exception& e) {
        messages().Inform(LoadErrorText(kLoadErrorUnexpected, QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

void MainWindow::BuildPages() {
    PageContext& context = context_;
    romCmdPage_ = new RomCmdPage(context, background_);
    dataPage_ = new DataPage(context, background_);
    statusPage_ = new StatusPage(context, background_);
    authPage_ = new AuthPage(context, background_);
    keyPgmPage_ = new KeyPgmPage(context, *authPage_, background_);
    pages_ = {romCmdPage_, dataPage_, statusPage_, authPage_, keyPgmPage_};
    for (int k = 0; k < kPageCount; ++k) {
        QWidget* page = pages_[static_cast<std::size_t>(k)];
        if (page->objectName().isEmpty()) {
            NameControl(page, QString::fromLatin1(kPages[k].panel),
                        QString::fromLatin1(kPages[k].title));
        }
        page->setAutoFillBackground(true);
        page->hide();
    }
}

void MainWindow::SetDataFileItemsVisible(bool visible) {
    for (QAction* action : dataFileItems_) {
        action->setVisible(visible);
    }
}

void MainWindow::PlaceFocusTarget() {
    focusTarget_->move(tabs_[0]->mapTo(background_, tabs_[0]->rect().center()));
    focusTarget_->lower();
}

void MainWindow::MarkSelected(int index) {
    for (PageTab* tab : tabs_) {
        tab->SetSelected(false);
    }
    tabs_[static_cast<std::size_t>(index)]->SetSelected(true);
    selected_ = index;
}

void MainWindow::ApplyFixedSize() {
    // The outer size is fixed; the frame's share of it is known only once the window manager
    // has framed the window.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize client = QSize(kOuterWidth, kOuterHeight) - frame;
    if (minimumSize() != client || maximumSize() != client) {
        setFixedSize(client);
    }
}

void MainWindow::CentreOnScreen() {
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(kOuterWidth / 2, kOuterHeight / 2));
    }
}

void MainWindow::SetUpStatusBar() {
    static const bool panelInterface = [] {
        QAccessible::installFactory(StatusPanelInterface);
        return true;
    }();
    (void)panelInterface;
    auto* text = new QLabel(this);
    NameValueDisplay(text, QString::fromLatin1(kStatusPanelName), QStringLiteral("Status"));
    // Its width is what the status bar leaves it, whatever the text; FitStatusPanel elides.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setMinimumWidth(1);
    text->installEventFilter(this);
    statusPanel_ = text;
    datePanel_ = new QLabel(this);
    NameValueDisplay(datePanel_, QStringLiteral("StatusBar1.Panels(2)"), QStringLiteral("Date"));
    timePanel_ = new QLabel(this);
    NameValueDisplay(timePanel_, QStringLiteral("StatusBar1.Panels(3)"), QStringLiteral("Time"));
    for (QLabel* panel : {datePanel_, timePanel_}) {
        panel->setFixedWidth(kPanelWidth);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    statusBar()->addWidget(text, 1);
    // A full "Write OTP" takes over 20 s: its progress shows in the first panel while it runs.
    progressBar_ = new QProgressBar(this);
    NameControl(progressBar_, QStringLiteral("StatusBar1.Progress"),
                QStringLiteral("Write progress"));
    progressBar_->setTextVisible(true);
    progressBar_->hide();
    statusBar()->addWidget(progressBar_, 1);
    connect(dataPage_, &DataPage::progressChanged, this, [this, text](int done, int total) {
        text->hide();
        progressBar_->setRange(0, total);
        progressBar_->setValue(done);
        progressBar_->show();
    });
    connect(dataPage_, &DataPage::progressFinished, this, [this, text] {
        progressBar_->hide();
        progressBar_->reset();
        text->show();
    });
    report_.SetSink([this](const QString& ending) { ShowCommandEnding(ending); });
    ShowCommandEnding(QString());
    statusBar()->addPermanentWidget(datePanel_);
    statusBar()->addPermanentWidget(timePanel_);
    UpdateClock();
    // Once a second is enough for a clock showing minutes and costs nothing measurable.
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::UpdateClock);
    clockTimer_->start();
}

void MainWindow::UpdateClock() {
    const QLocale locale = QLocale::system();
    ShowValue(datePanel_, locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    ShowValue(timePanel_, locale.toString(QTime::currentTime(), QLocale::ShortFormat));
}

void MainWindow::ShowCommandEnding(const QString& ending) {
    QString where = stack_.adapters().Description();
    const Link& link = stack_.link();
    if (link.mode() == AddressingMode::MultipleDevices) {
        where += QStringLiteral(", device ") + RomIdText(link.SelectedRomId()).trimmed();
    }
    statusText_ = ending.isEmpty() ? where : where + QStringLiteral(" \u2014 ") + ending;
    ShowValue(statusPanel_, statusText_);
    FitStatusPanel();
    // A notification shown again: screen readers speak its new name.
    if (!ending.isEmpty() && statusPanel_->isVisible()) {
        QAccessibleEvent shown(statusPanel_, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

void MainWindow::FitStatusPanel() {
    // The whole text when it fits; otherwise its start and end, the whole in the tooltip (screen
    // readers have it whole in the name).
    const QString shown = statusPanel_->fontMetrics().elidedText(
        statusText_, Qt::ElideMiddle, statusPanel_->contentsRect().width());
    if (statusPanel_->text() != shown) {
        statusPanel_->setText(shown);
    }
    statusPanel_->setToolTip(shown == statusText_ ? QString() : statusText_);
}

void MainWindow::LayOutPages() {
    const QRect area(kPageLeft, 0, background_->width() - kPageLeft, background_->height());
    for (QWidget* page : pages_) {
        if (page != nullptr) {
            page->setGeometry(area);
        }
    }
}

void MainWindow::ShowOnlyPage(int index) {
    for (int k = 0; k < kPageCount; ++k) {
        pages_[static_cast<std::size_t>(k)]->setVisible(k == index);
    }
}

void MainWindow::ClickTab(int index) {
    if (index < 0 || index >= kPageCount || romCmdPage_ == nullptr) {
        return;
    }
    dataPage_->HideResults();
    authPage_->HideResults();
    MarkSelected(index);
    ShowOnlyPage(index);
    SetDataFileItemsVisible(index == kDataPage);
    // Where a click on a tab leaves the focus: named after the page, which is what a screen
    // reader then says.
    focusTarget_->setAccessibleName(pages_[static_cast<std::size_t>(index)]->accessibleName());
    focusTarget_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::HoverTab(int index) {
    for (PageTab* tab : tabs_) {
        tab->SetHovered(tab->index() == index);
    }
}

void MainWindow::StepTab(int step) {
    const int k = (selected_ + step + kPageCount) % kPageCount;
    ClickTab(k);
    tabs_[static_cast<std::size_t>(k)]->setFocus(Qt::TabFocusReason);
}

void MainWindow::FocusShownPage() {
    QWidget* page = pages_[static_cast<std::size_t>(selected_)];
    for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) != 0) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void MainWindow::HoverBackground() {
    for (PageTab* tab : tabs_) {
        tab->SetHovered(false);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statusPanel_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
            FitStatusPanel();
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == background_ || watched == tabList_) {
        if (event->type() == QEvent::MouseMove) {
            HoverBackground();
        } else if (watched == background_ && event->type() == QEvent::Resize) {
            LayOutPages();
        }
        return QMainWindow::eventFilter(watched, event);
    }
    const QVariant tabIndex = watched->property(kTabIndex);
    if (!tabIndex.isValid()) {
        return QMainWindow::eventFilter(watched, event);
    }
    const int k = tabIndex.toInt();
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
            HoverTab(k);
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                ClickTab(k);
                return true;
            }
            break;
        case QEvent::MouseButtonDblClick:
            return true;  // no text selection in a tab
        case QEvent::KeyPress: {
            const auto* keyEvent = static_cast<QKeyEvent*>(event);
            const int key = keyEvent->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                ClickTab(k);
                // Switched from the keyboard: the focus stays on the tab, where the user is.
                tabs_[static_cast<std::size_t>(k)]->setFocus(Qt::OtherFocusReason);
                return true;
            }
            // Up and Down move along the tabs; Tab goes into the shown page.
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                const int next = (k + (key == Qt::Key_Down ? 1 : kPageCount - 1)) % kPageCount;
                tabs_[static_cast<std::size_t>(next)]->setFocus(Qt::TabFocusReason);
                return true;
            }
            if (key == Qt::Key_Tab && keyEvent->modifiers() == Qt::NoModifier && k == selected_) {
                FocusShownPage();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closing();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (windowState() == Qt::WindowNoState) {
        ApplyFixedSize();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange &&
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        ApplyFixedSize();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The frame is known only after the window manager has shown the window.
    QTimer::singleShot(0, this, &MainWindow::ApplyFixedSize);
}

bool MainWindow::CommandRunning() const {
    return stack_.session().Busy();
}

// While a bus command runs, its waits handle window events: a modal box opened from one of them
// would hold that wait open until the box is closed. So these open without blocking then, and a
// message box they would show becomes the beep that refuses a second command.

void MainWindow::ShowHelp() {
    if (helpWindow_ == nullptr) {
        helpWindow_ = new HelpWindow(this);
    }
    if (!helpWindow_->isVisible()) {
        QString problem;
        if (!helpWindow_->Load(HelpFilePath(), &problem)) {
            if (CommandRunning()) {
                messages().Beep();
            } else {
                messages().Inform(problem);
            }
            return;
        }
        helpWindow_->show();
    }
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

void MainWindow::ShowBusMonitor() {
    busMonitor_->show();
    busMonitor_->raise();
    busMonitor_->activateWindow();
}

void MainWindow::ShowAbout() {
    if (CommandRunning()) {
        about_.open();  // modal, but returns at once: the command's waits go on
        return;
    }
    about_.exec();
}

}  // namespace zv

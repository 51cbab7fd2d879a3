/*
 * Drives the main window through a BusStack whose clock is virtual and whose message boxes and
 * file dialogs are recorded, so that nothing waits in real time or blocks on a dialog. One fixture
 * covers loading with the splash box, the tabs and pages, the status bar, the menus, help and
 * accessibility, using a scripted adapter, no adapter, one that fails to open, or one whose
 * listing throws. Other fixtures run the window on an emulated device, with an optional state
 * file, to check what the DATA page reports. A last fixture wraps the emulated adapter in a tap
 * that logs bus operations and About-box showing and hiding in one list, so tests can check the
 * order of events while Write OTP runs.
 */
#include "app/AboutBox.h"
#include "app/Help.h"
#include "app/MainWindow.h"
#include "app/PageTab.h"
#include "app/ProgramIcon.h"
#include "hex/Hex.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "pages/DataTable.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "stack/BusStack.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/ScriptedAdapter.h"
#include "testing/Simulated.h"
#include "testing/TapAdapter.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>

namespace zv {
namespace {

using testing::RecordingMessages;
using testing::ScriptedAdapter;

// An adapter control that cannot even be listed: a load error, not a missing adapter.
class BrokenControl final : public Adapter {
public:
    // Throwing from the listing is what the BrokenControl test expects Load to report, as error
    // number 1 with this text, before any wait.
    QStringList ListFree() override { throw std::runtime_error("adapter control not registered"); }
    int Open(const QString&) override { return -1; }
    int Read(int, int) override { return 0; }
    void Write(int, int, int) override {}
    void Switch(int) override {}
};

// Only these four File items depend on the page: ExpectOnPage requires them visible on page 1
// alone.
const QStringList kDataFileItems = {
    QStringLiteral("mnuOpenOtpFile"), QStringLiteral("mnuSaveOtpFile"),
    QStringLiteral("mnuOpenEepromFile"), QStringLiteral("mnuSaveEepromFile")};

class MainWindowTest : public ::testing::Test {
protected:
    // Members initialize in declaration order, so the clock and messages exist before the stack
    // takes them, and the stack and About box exist before the window takes them. Subclasses pass
    // other adapters, including null.
    explicit MainWindowTest(std::unique_ptr<Adapter> adapter = std::make_unique<ScriptedAdapter>())
        : stack(clock, messages, std::make_unique<AdapterChoice>(std::move(adapter))),
          about(messages),
          window(stack, about) {}

    // The splash is shown first because Load is what hides it. The asserts inside this helper end
    // only the helper on failure, not the calling test.
    void LoadAndShow() {
        about.show();
        ASSERT_TRUE(window.Load());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QAction* Item(const QString& name) { return window.findChild<QAction*>(name); }
    // Tab controls are named with their page index, 0 to kPageCount - 1.
    QLineEdit* TabText(int k) {
        return window.findChild<QLineEdit*>(QStringLiteral("txtPage(%1)").arg(k));
    }
    PageTab* TabShape(int k) {
        return window.findChild<PageTab*>(QStringLiteral("shpPage(%1)").arg(k));
    }
    // For page k: it is the selected tab, only page k is visible, tab k has a red border 4 wide
    // and the others a grey border 1 wide, the data-file items show only on page 1, and Separator
    // and Exit always show.
    void ExpectOnPage(int k) {
        EXPECT_EQ(window.SelectedTab(), k);
        for (int j = 0; j < MainWindow::kPageCount; ++j) {
            EXPECT_EQ(window.Page(j)->isVisibleTo(&window), j == k) << "page " << j;
            EXPECT_EQ(TabShape(j)->BorderWidth(), j == k ? 4 : 1) << "tab " << j;
            EXPECT_EQ(TabShape(j)->BorderColor(),
                      j == k ? QColor(255, 0, 0) : QColor(192, 192, 192))
                << "tab " << j;
        }
        for (const QString& name : kDataFileItems) {
            EXPECT_EQ(Item(name)->isVisible(), k == 1) << name.toStdString();
        }
        EXPECT_TRUE(Item(QStringLiteral("mnuSeparator"))->isVisible());
        EXPECT_TRUE(Item(QStringLiteral("mnuExit"))->isVisible());
    }

    VirtualClock clock;
    RecordingMessages messages;
    BusStack stack;
    AboutBox about;
    MainWindow window;
};

// During Load's single wait of 1.0 s on the virtual clock, the splash must still be up and the
// main window still hidden. After Load, no message was shown and the window opens on page 0 in
// single-device mode.
TEST_F(MainWindowTest, LoadEndsOnTheRomCmdPageInSingleDeviceModeWithTheSplashGone) {
    bool splashDuringWait = false;
    bool windowDuringWait = true;
    // This runs at each clock wait. windowDuringWait starts true, so if the wait never happens its
    // check fails.
    clock.onWait = [&] {
        splashDuringWait = about.isVisible();
        windowDuringWait = window.isVisible();
    };
    about.show();
    ASSERT_TRUE(window.Load());

    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(clock.waits(), std::vector<double>{1.0});
    EXPECT_TRUE(splashDuringWait);
    EXPECT_FALSE(windowDuringWait);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("zv3840 Evaluation Software"));
    EXPECT_EQ(stack.link().mode(), AddressingMode::SingleDevice);
    ExpectOnPage(0);
    EXPECT_EQ(window.size(), QSize(800, 600));
}

TEST_F(MainWindowTest, TheWindowsIconIsTheProgramIconInEverySize) {
    const QIcon icon = window.windowIcon();
    // The window icon must have the same 8 sizes as the program icon set and the same pixels at 32
    // by 32.
    EXPECT_EQ(icon.availableSizes().size(), 8);
    EXPECT_EQ(icon.availableSizes(), ProgramIconSet().availableSizes());
    EXPECT_EQ(icon.pixmap(QSize(32, 32)).toImage(),
              ProgramIconSet().pixmap(QSize(32, 32)).toImage());
}

TEST_F(MainWindowTest, TabClicksShowThePageMarkTheTabAndMoveTheFocus) {
    LoadAndShow();
    // The order goes back to 0 and repeats 1, so both leaving a page and returning to one are
    // covered. Each click also moves the focus to the window's focus target.
    for (int k : {1, 2, 3, 4, 0, 1}) {
        QTest::mouseClick(TabText(k), Qt::LeftButton);
        ExpectOnPage(k);
        EXPECT_EQ(window.focusWidget(), window.focusTarget()) << "tab " << k;
    }
}

TEST_F(MainWindowTest, ClickingTheSelectedTabAgainKeepsItsPage) {
    LoadAndShow();
    QTest::mouseClick(TabText(2), Qt::LeftButton);
    // With the tab's own text focused, a second click must still keep the page and still move the
    // focus to the target.
    TabText(2)->setFocus();
    QTest::mouseClick(TabText(2), Qt::LeftButton);
    ExpectOnPage(2);
    EXPECT_EQ(window.focusWidget(), window.focusTarget());
}

TEST_F(MainWindowTest, SwitchingPagesHidesAShownAuthenticationResult) {
    LoadAndShow();
    QTest::mouseClick(TabText(3), Qt::LeftButton);
    auto* result = window.findChild<QLabel*>(QStringLiteral("lblAuthStatus"));
    ASSERT_NE(result, nullptr);
    result->setText(QStringLiteral("Authentication Successful"));
    result->show();
    // Clicking the current tab again hides the result, and so does leaving the page and coming
    // back.
    QTest::mouseClick(TabText(3), Qt::LeftButton);
    EXPECT_FALSE(result->isVisible());
    result->show();
    QTest::mouseClick(TabText(0), Qt::LeftButton);
    QTest::mouseClick(TabText(3), Qt::LeftButton);
    EXPECT_FALSE(result->isVisible());
}

TEST_F(MainWindowTest, TabsCanBeSwitchedFromTheKeyboard) {
    LoadAndShow();
    TabText(3)->setFocus();
    // Space on a focused tab text switches the page as a click does.
    QTest::keyClick(TabText(3), Qt::Key_Space);
    ExpectOnPage(3);
}

TEST_F(MainWindowTest, HoverTurnsTheTabRedAndTheBackgroundTurnsThemBack) {
    LoadAndShow();
    QEvent enter(QEvent::Enter);
    // Entering tab 2 turns only its text red and the others light grey, and each text box's
    // palette follows its shape's colour.
    QApplication::sendEvent(TabText(2), &enter);
    for (int j = 0; j < MainWindow::kPageCount; ++j) {
        EXPECT_EQ(TabShape(j)->TextColor(), j == 2 ? QColor(255, 0, 0) : QColor(224, 224, 224));
        EXPECT_EQ(TabText(j)->palette().color(QPalette::Text), TabShape(j)->TextColor());
    }
    // Over a page the colours stay as they are.
    QTest::mouseMove(window.Page(0), QPoint(20, 20));
    EXPECT_EQ(TabShape(2)->TextColor(), QColor(255, 0, 0));
    // Over the window's own background (below the tabs) every tab text is light grey again.
    QWidget* background = window.centralWidget();
    // The move is sent straight to the central widget, near its bottom below the tabs, so the
    // background itself handles it. Every tab text then turns grey again.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, background->height() - 20),
                     background->mapToGlobal(QPointF(40, background->height() - 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(background, &move);
    for (int j = 0; j < MainWindow::kPageCount; ++j) {
        EXPECT_EQ(TabShape(j)->TextColor(), QColor(224, 224, 224)) << j;
    }
}

TEST_F(MainWindowTest, TheSizeStaysFixed) {
    LoadAndShow();
    // A resize request and a minimize and restore must all leave the frame at 800 by 600. There is
    // no maximize button, but there is a minimize button.
    window.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().size(), QSize(800, 600));
    window.showMinimized();
    QCoreApplication::processEvents();
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().size(), QSize(800, 600));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(MainWindowTest, StatusBarHasAStretchingPanelAndDateAndTimeOf100Pixels) {
    LoadAndShow();
    auto* date = window.findChild<QLabel*>(QStringLiteral("StatusBar1.Panels(2)"));
    auto* time = window.findChild<QLabel*>(QStringLiteral("StatusBar1.Panels(3)"));
    auto* text = window.findChild<QLabel*>(QStringLiteral("StatusBar1.Panels(1)"));
    ASSERT_TRUE(date && time && text);
    EXPECT_EQ(date->width(), 100);
    EXPECT_EQ(time->width(), 100);
    EXPECT_GT(text->width(), 300);
    // The date panel shows today in the system locale's short format and lies left of the time
    // panel. The first panel takes the remaining width.
    EXPECT_EQ(date->text(), QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_FALSE(time->text().isEmpty());
    EXPECT_LT(date->x(), time->x());
}

TEST_F(MainWindowTest, ExitAndCloseEndTheProgram) {
    LoadAndShow();
    QSignalSpy closing(&window, &MainWindow::closing);
    // Exit emits closing exactly once and hides the window.
    Item(QStringLiteral("mnuExit"))->trigger();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, AboutShowsTheBoxModallyUntilThePictureIsClicked) {
    LoadAndShow();
    bool modal = false;
    // The item returns at once; the box opens next in the event loop and holds it until closed.
    Item(QStringLiteral("mnuAbout"))->trigger();
    EXPECT_FALSE(about.isVisible());
    // Posted after the trigger, this runs inside the box's modal loop. It records that the box is
    // up and modal, then closes it by clicking the picture.
    QTimer::singleShot(0, &about, [&] {
        modal = about.isVisible() && QApplication::activeModalWidget() == &about;
        QTest::mouseClick(about.okPicture(), Qt::LeftButton);
    });
    QApplication::processEvents();  // returns when the box is closed
    EXPECT_TRUE(modal);
    EXPECT_FALSE(about.isVisible());
    // One beep is recorded over the box's opening and closing.
    EXPECT_EQ(messages.beeps, 1);
}

TEST_F(MainWindowTest, TopicsAndF1ShowTheHelpFileInTheToolsOwnWindow) {
    LoadAndShow();
    // The reference text is the help file at HelpFilePath, read as UTF-8.
    QFile shipped(HelpFilePath());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << HelpFilePath().toStdString();
    const QString text = QString::fromUtf8(shipped.readAll());
    // No help window exists until Topics first asks for one.
    EXPECT_EQ(window.helpWindow(), nullptr);
    Item(QStringLiteral("mnuTopics"))->trigger();
    QApplication::processEvents();
    ASSERT_NE(window.helpWindow(), nullptr);
    EXPECT_TRUE(window.helpWindow()->isVisible());
    EXPECT_EQ(window.helpWindow()->textView()->toPlainText(), text);
    window.helpWindow()->close();

    // The main window is made active so the F1 key press reaches its shortcut. F1 must then show
    // the help window again after it was closed.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_F1);
    QApplication::processEvents();
    EXPECT_TRUE(window.helpWindow()->isVisible());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(MainWindowTest, EveryControlCarriesItsNameForAssistiveTools) {
    LoadAndShow();
    const char* names[] = {
        "Form2",         "txtPage(0)", "txtPage(4)",     "shpPage(0)",        "shpPage(4)",
        "picRomCommand", "pic1712",    "picStatus",      "picAuthentication", "picKeyGeneration",
        "mnuFile",       "mnuHelp",    "cmdFocusTarget", "StatusBar1"};
    for (const char* name : names) {
        const QString n = QString::fromLatin1(name);
        // "Form2" names the main window itself and is not looked up as a child.
        QWidget* w = n == QLatin1String("Form2") ? &window : window.findChild<QWidget*>(n);
        ASSERT_NE(w, nullptr) << name;
        // Each control's accessible description is its object name, and its accessible name is not
        // empty.
        EXPECT_EQ(w->accessibleDescription(), n) << name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    }
    for (const char* name : {"mnuOpenOtpFile", "mnuSaveOtpFile", "mnuOpenEepromFile",
                             "mnuSaveEepromFile", "mnuExit", "mnuTopics", "mnuAbout"}) {
        EXPECT_NE(Item(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_EQ(TabText(0)->text(), QStringLiteral("ROM CMD"));
    EXPECT_EQ(TabText(4)->text(), QStringLiteral("KEY PGM"));
    // The "&" marks each item's keyboard mnemonic in its text.
    EXPECT_EQ(Item(QStringLiteral("mnuOpenEepromFile"))->text(),
              QStringLiteral("Open&EEPROM File"));
    EXPECT_EQ(Item(QStringLiteral("mnuSaveOtpFile"))->text(), QStringLiteral("Save O&TP File"));
}

class NoAdapterTest : public MainWindowTest {
protected:
    // With a null adapter, AdapterChoice has nothing to open.
    NoAdapterTest() : MainWindowTest(nullptr) {}
};

TEST_F(NoAdapterTest, WithoutAnAdapterTheUsbErrorShowsOverTheSplashAndLoadingGoesOn) {
    bool splashUnderMessage = false;
    // This records whether the splash is still up when the message box is shown.
    messages.onShow = [&] { splashUnderMessage = about.isVisible(); };
    about.show();
    ASSERT_TRUE(window.Load());
    // The missing adapter gives only the USB error. Load still succeeds, waits 1.0 s, hides the
    // splash and ends on page 0.
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral(
                  "USB Error. Insure USB cable is connected and Driver is working")});
    EXPECT_TRUE(splashUnderMessage);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(clock.waits(), std::vector<double>{1.0});
    ExpectOnPage(0);
    // The commands run against the null adapter: the idle bus level.
    stack.bus().ReadByte();
    // With no adapter, a byte read gives 0xFF.
    EXPECT_EQ(stack.bus().LastByte(), 0xFF);
}

class UnopenableAdapterTest : public MainWindowTest {
protected:
    static std::unique_ptr<Adapter> Unopenable() {
        auto adapter = std::make_unique<ScriptedAdapter>();
        // With this Open result, the load reports kUsbError, as the test below checks.
        adapter->openResult = 3;
        return adapter;
    }
    UnopenableAdapterTest() : MainWindowTest(Unopenable()) {}
};

TEST_F(UnopenableAdapterTest, AnAdapterThatDoesNotOpenGivesTheUsbError) {
    ASSERT_TRUE(window.Load());
    EXPECT_EQ(messages.texts(), QStringList{kUsbError});
}

class BrokenControlTest : public MainWindowTest {
protected:
    BrokenControlTest() : MainWindowTest(std::make_unique<BrokenControl>()) {}
};

TEST_F(BrokenControlTest, AnyOtherLoadErrorIsReportedWithItsNumberAndEndsTheProgram) {
    // Here Load returns false and reports the thrown text with number 1, before the 1.0 s wait.
    EXPECT_FALSE(window.Load());
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Error #: 1  adapter control not registered")});
    EXPECT_TRUE(clock.waits().empty());
}

TEST(LoadErrorText, NumberThenTwoSpacesThenDescription) {
    // Number, then two spaces, then the description: 429 gives "Error #: 429  Cannot create
    // object".
    EXPECT_EQ(LoadErrorText(429, QStringLiteral("Cannot create object")),
              QStringLiteral("Error #: 429  Cannot create object"));
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The window on an emulated device, for what the DATA page reports to the window.
class SimulatedWindowTest : public ::testing::Test {
protected:
    // The simulation is declared first, so it exists before the fault adapter wraps its adapter
    // with default FaultOptions. The window is then loaded, shown and switched to the DATA page,
    // where the tests start.
    explicit SimulatedWindowTest(const sim::SimOptions& options = {})
        : simulation(testing::MakeSimulation(options)),
          stack(clock, messages,
                std::make_unique<AdapterChoice>(
                    sim::MakeFaultAdapter(simulation->adapter(), sim::FaultOptions{}))),
          about(messages),
          window(stack, about) {
        about.show();
        EXPECT_TRUE(window.Load());
        window.show();
        window.findChild<QLineEdit*>(QStringLiteral("txtPage(1)"))->setFocus();
        QTest::mouseClick(window.findChild<QLineEdit*>(QStringLiteral("txtPage(1)")),
                          Qt::LeftButton);
    }

    // Row 1, columns 1 to 16, of the EEPROM table take the same hex text: 16 bytes for one write.
    void FillEeprom(const QString& text) {
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("gEeprom"));
        for (int c = 1; c <= 16; ++c) {
            table->item(1, c)->setText(text);
        }
    }

    std::unique_ptr<sim::Simulation> simulation;
    VirtualClock clock;
    RecordingMessages messages;
    BusStack stack;
    AboutBox about;
    MainWindow window;
};

TEST_F(SimulatedWindowTest, ABulkWriteShowsItsProgressInTheStatusBarUntilItEnds) {
    FillEeprom(QStringLiteral("5A"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("StatusBar1.Progress"));
    ASSERT_NE(bar, nullptr);
    std::vector<int> seen;
    // Each wait while the bar is up records its value. The maximum must equal the 16 bytes being
    // written.
    clock.onWait = [&] {
        if (bar->isVisible()) {
            seen.push_back(bar->value());
            EXPECT_EQ(bar->maximum(), 16);
        }
    };
    window.findChild<QAbstractButton*>(QStringLiteral("cmdEepromWrite"))->click();
    // The hook captures this test's locals by reference, so it is cleared before they go out of
    // scope while the clock lives on.
    clock.onWait = nullptr;

    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    // Index 15 is the last of the 16 bytes written.
    EXPECT_EQ(simulation->device(0).eeprom[15], 0x5A);
    ASSERT_FALSE(seen.empty());
    // Progress never goes back and grows over the write. Afterwards the bar is hidden and the
    // first panel is shown again.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.back(), seen.front());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("StatusBar1.Panels(1)"))->isVisible());
}

// Listed first among StateFileWindowTest's bases, it is built before SimulatedWindowTest, so the
// folder exists when WithStateFile runs in the base's initializer.
struct TemporaryFolder {
    QTemporaryDir folder;
    sim::SimOptions WithStateFile() const {
        sim::SimOptions options;
        options.stateFile = folder.filePath(QStringLiteral("state.json"));
        return options;
    }
};

// The window on an emulated device that keeps its state in a file.
class StateFileWindowTest : private TemporaryFolder, public SimulatedWindowTest {
protected:
    StateFileWindowTest() : SimulatedWindowTest(WithStateFile()) {}
    // This builds the same path again from the folder, so it always names the file the simulation
    // uses.
    QString StateFile() const { return WithStateFile().stateFile; }
};

// The disk fills up: the device takes the first byte but its state cannot be saved. The write
// stops there as on any adapter error, with a message naming the file and the cause, never "written
// and verified", and the file keeps the state it had. (Files may not grow past 100 bytes
// meanwhile: what a full disk does to a write, without needing one.)
TEST_F(StateFileWindowTest, AStateThatCannotBeSavedIsAnAdapterErrorNeverAWrite) {
    // A first save gives the file a known content to compare after the failed write.
    ASSERT_TRUE(simulation->Save());
    QFile file(StateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    FillEeprom(QStringLiteral("5A"));

    // Files may not grow past 100 bytes while the click runs.
    ASSERT_TRUE(testing::WithFileSizeLimit(100, [&] {
        window.findChild<QAbstractButton*>(QStringLiteral("cmdEepromWrite"))->click();
    }));

    // There must be exactly one message. It starts "Adapter error: ", names the state file and
    // gives the cause.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    const QString box = messages.texts().first();
    EXPECT_TRUE(box.startsWith(QStringLiteral("Adapter error: ")) && box.contains(StateFile()) &&
                box.contains(QStringLiteral("File too large")))
        << box.toStdString();
    auto* panel = window.findChild<QLabel*>(QStringLiteral("StatusBar1.Panels(1)"));
    // The first panel must not report the write as verified, and the file must still hold its
    // earlier bytes.
    EXPECT_FALSE(panel->text().contains(QStringLiteral("verified"))) << panel->text().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(SimulatedWindowTest, SwitchingPagesHidesTheComparisonResults) {
    for (const char* name : {"lblCompareStatus", "lblEepromCompare"}) {
        auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        // Both comparison labels are shown, then the page is switched away and back, and each
        // label must be hidden.
        label->show();
        QTest::mouseClick(window.findChild<QLineEdit*>(QStringLiteral("txtPage(2)")),
                          Qt::LeftButton);
        QTest::mouseClick(window.findChild<QLineEdit*>(QStringLiteral("txtPage(1)")),
                          Qt::LeftButton);
        EXPECT_FALSE(label->isVisible()) << name;
    }
}

TEST_F(SimulatedWindowTest, TheFileMenuSavesAndLoadsTheDataPageTables) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.eep"));
    FillEeprom(QStringLiteral("C3"));
    // Each queued name is the answer the next file dialog gets. Saving, clearing the table and
    // opening must bring "C3" back with no message.
    messages.fileNames.push_back(path);
    window.findChild<QAction*>(QStringLiteral("mnuSaveEepromFile"))->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(QFile::exists(path));

    FillEeprom(QString());
    messages.fileNames.push_back(path);
    window.findChild<QAction*>(QStringLiteral("mnuOpenEepromFile"))->trigger();
    QApplication::processEvents();
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("gEeprom"));
    EXPECT_EQ(table->item(1, 16)->text(), QStringLiteral("C3"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

// The window on an emulated device, with the adapter's operations and the user's windows opening
// and closing in one list, to check what comes before what while a command runs.
class BusyWindowTest : public ::testing::Test {
protected:
    // Notes a window's showing and hiding among the bus operations.
    class WindowEvents : public QObject {
    public:
        // The shared list is held by reference, so window events land among the tap's bus
        // operations in the order they happen.
        WindowEvents(QStringList& ops, QString name) : ops_(ops), name_(std::move(name)) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) {
                ops_ << name_ + QStringLiteral(" SHOWN");
            } else if (event->type() == QEvent::Hide) {
                ops_ << name_ + QStringLiteral(" CLOSED");
            }
            // Returning false lets every event through; the filter only records.
            return false;
        }

    private:
        QStringList& ops_;
        QString name_;
    };

    // The tap wraps the emulated adapter and the fault adapter wraps the tap, so each bus
    // operation reaches the log. aboutEvents is declared after tap, so the list it writes to
    // exists.
    BusyWindowTest()
        : simulation(testing::MakeSimulation()),
          tap(simulation->adapter()),
          stack(clock, messages,
                std::make_unique<AdapterChoice>(sim::MakeFaultAdapter(tap, sim::FaultOptions{}))),
          about(messages),
          window(stack, about),
          aboutEvents(tap.ops, QStringLiteral("ABOUT")) {
        about.show();
        EXPECT_TRUE(window.Load());
        window.show();
        QTest::mouseClick(window.findChild<QLineEdit*>(QStringLiteral("txtPage(1)")),
                          Qt::LeftButton);
        // The filter is installed after Load, so the splash's own showing and hiding are not
        // logged.
        about.installEventFilter(&aboutEvents);
        auto* otp = window.findChild<DataTable*>(QStringLiteral("gEprom"));
        auto* page4 = window.findChild<DataTable*>(QStringLiteral("gEprom2"));
        // 128 OTP cells and 32 page-4 cells, 160 bytes in all. Each holds Pattern of its address,
        // for example address 1 gives (37 + 11) & 0xFF = 48, which is 0x30.
        for (int a = 0; a < 128; ++a) {
            otp->SetText(a, HexByte(Pattern(a)));
        }
        for (int a = 0; a < 32; ++a) {
            page4->SetText(a, HexByte(Pattern(a)));
        }
        // The log is cleared so that it starts with the command under test.
        tap.ops.clear();
    }

    static int Pattern(int a) { return (a * 37 + 11) & 0xFF; }

    // The user's clicks land while the first programming pulse is on. Like all input they wait in
    // the queue until the window next handles events, which every wait does, as on the program's
    // clock.
    void ClickDuringTheFirstPulse(std::vector<std::function<void()>> clicks) {
        // clicks is captured by value because the argument dies when this returns. The hook acts
        // once, and only when the last logged operation switched the pulse on. It notes CLICKS and
        // posts each click to run at the next event processing.
        auto queueOnce = [this, clicks] {
            if (clicked || tap.ops.isEmpty() || tap.ops.last() != QLatin1String("SWITCH 1")) {
                return;
            }
            clicked = true;
            tap.ops << QStringLiteral("CLICKS");
            for (const auto& click : clicks) {
                QTimer::singleShot(0, &window, click);
            }
        };
        // Both hooks check for the pulse, but only a wait also processes events, which is where
        // the posted clicks run.
        clock.onHold = queueOnce;
        clock.onWait = [queueOnce] {
            queueOnce();
            QCoreApplication::processEvents();
        };
    }

    // Runs Write OTP to its end. Should a box hold the command (the fault under test), a watchdog
    // closes it once the bus has been quiet for a while, so that the test fails instead of hanging.
    void WriteOtp() {
        QTimer watchdog;
        // seen starts at -1, so the first tick only records the size. From then on, a box is
        // closed only when a full second passes with no new operation.
        qsizetype seen = -1;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (tap.ops.size() == seen) {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    box->close();
                }
            }
            seen = tap.ops.size();
        });
        watchdog.start(1000);
        // The click returns only when the command has ended. The hooks are then cleared and
        // COMMAND END is logged after it.
        window.findChild<QAbstractButton*>(QStringLiteral("cmdWriteMemory"))->click();
        watchdog.stop();
        clock.onHold = nullptr;
        clock.onWait = nullptr;
        tap.ops << QStringLiteral("COMMAND END");
    }

    void ExpectOtpWritten() {
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
        const sim::Zv3840State& chip = simulation->device(0);
        for (int a = 0; a < 128; ++a) {
            ASSERT_EQ(chip.otp[static_cast<std::size_t>(a)], Pattern(a)) << a;
        }
        for (int a = 0; a < 32; ++a) {
            ASSERT_EQ(chip.page4[static_cast<std::size_t>(a)], Pattern(a)) << a;
        }
        // One pulse on and one off for each of the 160 bytes.
        EXPECT_EQ(tap.ops.count(QStringLiteral("SWITCH 1")), 160);
        EXPECT_EQ(tap.ops.count(QStringLiteral("SWITCH 0")), 160);
    }

    std::unique_ptr<sim::Simulation> simulation;
    testing::TapAdapter tap;
    VirtualClock clock;
    RecordingMessages messages;
    BusStack stack;
    AboutBox about;
    MainWindow window;
    WindowEvents aboutEvents;
    bool clicked = false;
};

// About opened during a programming pulse: the pulse ends, and the whole command runs on, while
// the box is open; the box closes only when the user closes it, after the command.
TEST_F(BusyWindowTest, AboutDuringAPulseHoldsNeitherThePulseNorTheCommand) {
    QAction* aboutItem = window.findChild<QAction*>(QStringLiteral("mnuAbout"));
    ClickDuringTheFirstPulse({[aboutItem] { aboutItem->trigger(); }});
    WriteOtp();
    // This is read before the close below, which logs ABOUT CLOSED as the last entry.
    const bool openAfterTheCommand = about.isVisible();
    about.close();
    ExpectOtpWritten();

    const QStringList& ops = tap.ops;
    const qsizetype clicks = ops.indexOf(QStringLiteral("CLICKS"));
    // Searching back from CLICKS finds the pulse that was on when the clicks were posted.
    const qsizetype on = ops.lastIndexOf(QStringLiteral("SWITCH 1"), clicks);
    const qsizetype off = ops.indexOf(QStringLiteral("SWITCH 0"), clicks);
    const qsizetype shown = ops.indexOf(QStringLiteral("ABOUT SHOWN"));
    const qsizetype end = ops.indexOf(QStringLiteral("COMMAND END"));
    const qsizetype closed = ops.indexOf(QStringLiteral("ABOUT CLOSED"));
    ASSERT_GE(clicks, 0);
    ASSERT_GE(shown, 0) << "About did not open while the command ran";
    EXPECT_TRUE(openAfterTheCommand);
    // Switched on, the click, the 0.07 s hold, switched off: nothing between on and off but the
    // click arriving.
    EXPECT_EQ(clicks, on + 1);
    EXPECT_EQ(off, clicks + 1);
    EXPECT_LT(off, shown);
    // Every later pulse and the command's end before the box is closed.
    EXPECT_LT(ops.lastIndexOf(QStringLiteral("SWITCH 0")), closed);
    EXPECT_LT(end, closed);
    EXPECT_EQ(closed, ops.size() - 1);
}

// While Write OTP runs: the data-file actions are refused with the beep (no file dialog, tables
// untouched), Help opens its window without holding the command.
TEST_F(BusyWindowTest, FileActionsAreRefusedAndHelpOpensWhileACommandRuns) {
    QTemporaryDir dir;
    const QString otpFile = dir.filePath(QStringLiteral("other.otp"));
    // A file an Open would otherwise read, so the untouched tables show that the Open was refused.
    ASSERT_TRUE(zv::testing::WriteFile(otpFile, "[Page0_3]\r\n00=00\r\n"));
    std::vector<std::function<void()>> clicks;
    for (const char* name :
         {"mnuOpenOtpFile", "mnuSaveOtpFile", "mnuOpenEepromFile", "mnuSaveEepromFile"}) {
        QAction* item = window.findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        clicks.push_back([item] { item->trigger(); });
    }
    for (const char* name : {"Command16", "Command19"}) {  // Compare w/File
        auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        clicks.push_back([button] { button->click(); });
    }
    QAction* topics = window.findChild<QAction*>(QStringLiteral("mnuTopics"));
    clicks.push_back([topics] { topics->trigger(); });
    // One dialog answer is queued for each of the six refused actions. All six remaining
    // afterwards shows that no dialog was asked.
    for (int i = 0; i < 6; ++i) {
        messages.fileNames.push_back(otpFile);  // what a dialog would have answered
    }
    ClickDuringTheFirstPulse(clicks);
    WriteOtp();

    ExpectOtpWritten();
    // Six beeps, one for each refused action. Topics opens its window instead, and the session is
    // idle after the command.
    EXPECT_EQ(messages.beeps, 6);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(messages.fileNames.size(), 6u);  // no dialog asked
    EXPECT_EQ(window.findChild<DataTable*>(QStringLiteral("gEprom"))->Text(0), HexByte(Pattern(0)));
    ASSERT_NE(window.helpWindow(), nullptr);
    EXPECT_TRUE(window.helpWindow()->isVisible());
    EXPECT_FALSE(stack.session().Busy());
}

}  // namespace
}  // namespace zv

// Keyboard and assistive-technology access to the window itself.
namespace zv {
namespace {

QAccessibleInterface* Accessible(QObject* object) {
    // Returns the interface Qt's accessibility layer gives the object, as a screen reader would
    // see it.
    return QAccessible::queryAccessibleInterface(object);
}

TEST_F(MainWindowTest, TheTabsAreATabListWhoseTabsShowSelectionAndSwitchPageOnPress) {
    LoadAndShow();
    // The tab list exposes kPageCount PageTab children. Only tab 0 is selected at first, and every
    // tab is selectable.
    QAccessibleInterface* list = Accessible(window.findChild<PageTabList*>());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), MainWindow::kPageCount);
    const QStringList texts = {"ROM CMD", "DATA", "STATUS", "AUTH", "KEY PGM"};
    for (int k = 0; k < MainWindow::kPageCount; ++k) {
        QAccessibleInterface* tab = list->child(k);
        EXPECT_EQ(tab->role(), QAccessible::PageTab) << k;
        EXPECT_EQ(tab->text(QAccessible::Name), texts[k]);
        EXPECT_EQ(tab->text(QAccessible::Description), QStringLiteral("shpPage(%1)").arg(k));
        EXPECT_EQ(tab->state().selected, k == 0) << k;
        EXPECT_TRUE(tab->state().selectable);
    }
    // Pressing a tab through its action switches the page as a click does. Selection follows the
    // new page, and the focus target's name is the page's name.
    for (int k : {3, 1, 4, 0}) {
        QAccessibleActionInterface* actions = list->child(k)->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        ExpectOnPage(k);
        for (int j = 0; j < MainWindow::kPageCount; ++j) {
            EXPECT_EQ(list->child(j)->state().selected, j == k) << j;
        }
        // The focus lands where a click leaves it, which names the page.
        EXPECT_EQ(window.focusWidget(), window.focusTarget());
        EXPECT_EQ(window.focusTarget()->accessibleName(), window.Page(k)->accessibleName());
    }
}

TEST_F(MainWindowTest, CtrlTabAndCtrlPageKeysSwitchPagesFromAnywhereWithAFocusMark) {
    LoadAndShow();
    // Each step puts the focus on a control, presses the keys and expects the page shown and the
    // focus on that page's tab shape.
    struct Step {
        const char* from;  // the control with the focus, on the page shown
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // From text boxes too, which take most other keys for themselves.
    const Step steps[] = {
        {"Text5", Qt::Key_Tab, Qt::ControlModifier, 1},
        {"gEprom", Qt::Key_PageDown, Qt::ControlModifier, 2},
        {"gStatus", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {"cmdReadMemory", Qt::Key_PageUp, Qt::ControlModifier, 0},
        {"cmdSearchIdRom", Qt::Key_PageUp, Qt::ControlModifier, 4},
        {"shpPage(4)", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3},
        {"txtKey", Qt::Key_Tab, Qt::ControlModifier, 4},
        {"cmdGenerateKey", Qt::Key_Tab, Qt::ControlModifier, 0}};
    for (const Step& step : steps) {
        auto* from = window.findChild<QWidget*>(QString::fromLatin1(step.from));
        ASSERT_NE(from, nullptr) << step.from;
        // The focus must be really there, or the keys would start from elsewhere.
        from->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(from->hasFocus()) << step.from;
        QTest::keyClick(from, step.key, step.modifiers);
        ExpectOnPage(step.page);
        EXPECT_TRUE(TabShape(step.page)->hasFocus()) << step.page;
    }
    // The focused tab shows its mark; another does not.
    auto marked = [](PageTab* tab) {
        const QImage image = tab->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == PageTab::kFocusColor) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(marked(TabShape(0)));
    EXPECT_FALSE(marked(TabShape(1)));

    // Down moves along the tabs, Space switches, Tab goes into the page shown.
    QTest::keyClick(TabShape(0), Qt::Key_Down);
    EXPECT_TRUE(TabShape(1)->hasFocus());
    QTest::keyClick(TabShape(1), Qt::Key_Space);
    ExpectOnPage(1);
    EXPECT_TRUE(TabShape(1)->hasFocus());
    QTest::keyClick(TabShape(1), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(window.Page(1)->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
}

TEST_F(SimulatedWindowTest, TheFirstPanelSaysWhatTheToolTalksToAndHowEachCommandEnded) {
    auto* panel = window.findChild<QLabel*>(QStringLiteral("StatusBar1.Panels(1)"));
    ASSERT_NE(panel, nullptr);
    // Before any command, the panel shows only the adapter's description.
    EXPECT_EQ(panel->text(), stack.adapters().Description());
    EXPECT_EQ(Accessible(panel)->text(QAccessible::Description), "StatusBar1.Panels(1)");
    // A notification: screen readers speak it when it is shown with a new ending.
    EXPECT_EQ(Accessible(panel)->role(), QAccessible::Notification);

    FillEeprom(QStringLiteral("5A"));
    window.findChild<QAbstractButton*>(QStringLiteral("cmdEepromWrite"))->click();
    // Shown whole, or elided with the whole text in its tooltip; screen readers have it whole.
    auto whole = [panel] { return panel->toolTip().isEmpty() ? panel->text() : panel->toolTip(); };
    EXPECT_TRUE(whole().endsWith("Write EEPROM: 16 bytes written and verified"))
        << whole().toStdString();
    // The accessible name is "Status: " followed by the whole text.
    EXPECT_EQ(Accessible(panel)->text(QAccessible::Name), "Status: " + whole());

    // Multiple devices: the selected ROM ID joins the adapter.
    window.ClickTab(0);
    window.findChild<QRadioButton*>(QStringLiteral("Option1(1)"))->click();
    window.findChild<QLineEdit*>(QStringLiteral("Text6"))->setText("09 56 34 12 EF CD AB DE");
    window.findChild<QAbstractButton*>(QStringLiteral("Command10"))->click();
    // In multiple-device mode, the selected ROM ID follows the adapter, then a dash and the
    // command's ending.
    const QString selected = stack.adapters().Description() +
                             ", device 09 56 34 12 EF CD AB DE \u2014 Select Device: 09 56 34 "
                             "12 EF CD AB DE selected";
    EXPECT_EQ(whole(), selected);
    EXPECT_EQ(Accessible(panel)->text(QAccessible::Name), "Status: " + selected);
    // What is shown fits the panel, its start and end kept.
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width());
    EXPECT_TRUE(panel->text().startsWith(stack.adapters().Description()));
    EXPECT_TRUE(panel->text().endsWith("selected"));
}

TEST(AdapterDescription, SaysWhichAdapterIsInUse) {
    Options options;
    options.adapter = QStringLiteral("sim");
    options.simDevices = 3;
    AdapterChoice sim(options);
    // The description stays "No adapter" until Open succeeds, and it stays so for a choice with no
    // adapter configured, whatever its Open returns.
    EXPECT_EQ(sim.Description(), "No adapter");  // not opened yet
    QString problem;
    ASSERT_TRUE(sim.Open(&problem)) << problem.toStdString();
    EXPECT_EQ(sim.Description(), "Simulated bus, 3 devices");
    AdapterChoice none(Options{});
    none.Open(&problem);
    EXPECT_EQ(none.Description(), "No adapter");
}

TEST(AboutValues, TheAboutLabelsGiveTheirTextWithTheCaption) {
    RecordingMessages messages;
    AboutBox about(messages);
    auto* revision = about.findChild<QLabel*>(QStringLiteral("RevisionLabel"));
    // Each About label's accessible name is its caption followed by the label's text.
    EXPECT_EQ(Accessible(revision)->text(QAccessible::Name), "Version: " + revision->text());
    auto* date = about.findChild<QLabel*>(QStringLiteral("UpdateDate"));
    EXPECT_EQ(Accessible(date)->text(QAccessible::Name), "Build date: " + date->text());
}

}  // namespace
}  // namespace zv

// The main window by every route: accessible actions that answer at once, no menu that holds a
// running command, where the focus goes, and what assistive technology reads.

#include "app/AboutBox.h"
#include "app/BusMonitorWindow.h"
#include "app/Help.h"
#include "app/MainWindow.h"
#include "link/BusEvent.h"
#include "link/Clock.h"
#include "sim/Simulation.h"
#include "stack/AdapterChoice.h"
#include "stack/BusStack.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/Simulated.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zv {
namespace {

using testing::RecordingMessages;

class WindowRoutes : public ::testing::Test {
protected:
    WindowRoutes()
        : simulation(testing::MakeSimulation()),
          stack(clock, messages, std::make_unique<AdapterChoice>(simulation->adapter())),
          about(messages),
          window(stack, about) {
        about.show();
        EXPECT_TRUE(window.Load());
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }

    QAction* Item(const char* name) {
        return window.findChild<QAction*>(QString::fromLatin1(name));
    }
    template <typename W>
    W* Find(const char* name) {
        W* w = window.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The accessible Press of a menu item, as the accessibility bus gives it.
    static void PressItem(QMenu* menu, QAction* item) {
        QAccessibleInterface* menuInterface = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(menuInterface, nullptr);
        const int index = static_cast<int>(menu->actions().indexOf(item));
        ASSERT_GE(index, 0);
        QAccessibleInterface* entry = menuInterface->child(index);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->actionInterface(), nullptr);
        entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    std::unique_ptr<sim::Simulation> simulation;
    VirtualClock clock;
    RecordingMessages messages;
    BusStack stack;
    AboutBox about;
    MainWindow window;
};

// Press on "About" and on a data-file item answers before the box opens; the box opens next.
TEST_F(WindowRoutes, PressOnAMenuItemThatOpensABoxAnswersFirst) {
    window.ClickTab(1);
    QMenu* help = Find<QMenu>("mnuHelp");
    QMenu* file = Find<QMenu>("mnuFile");

    // Were the box opened inside the call, this would close it there (and say so).
    bool shownInTheCall = false;
    QTimer::singleShot(0, &about, [&] {
        if (about.isVisible()) {
            shownInTheCall = true;
            about.okPicture()->click();
        }
    });
    PressItem(help, Item("mnuAbout"));
    EXPECT_FALSE(shownInTheCall);
    EXPECT_FALSE(about.isVisible());
    bool shown = false;
    QTimer::singleShot(0, &about, [&] {
        shown = about.isVisible();
        about.okPicture()->click();
    });
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(about.isVisible());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.eep"));
    auto* eeprom = Find<QTableWidget>("gEeprom");
    for (int c = 1; c <= 16; ++c) {
        eeprom->item(1, c)->setText(QStringLiteral("A5"));
    }
    messages.fileNames.push_back(path);
    PressItem(file, Item("mnuSaveEepromFile"));
    EXPECT_EQ(messages.fileNames.size(), 1u);  // no dialog yet
    QApplication::processEvents();
    EXPECT_TRUE(messages.fileNames.empty());
    EXPECT_TRUE(QFile::exists(path));
}

// A context menu opened from a command's wait would run its own event loop there: while a command
// runs none opens (a text box's, a scroll bar's), and the refusal beeps; afterwards they open.
TEST_F(WindowRoutes, NoContextMenuOpensWhileACommandRuns) {
    window.ClickTab(0);
    Find<QAbstractButton>("Option1(1)")->click();  // Text6 takes an ID
    auto* text5 = Find<QPlainTextEdit>("Text5");
    QWidget* targets[] = {Find<QLineEdit>("Text6"), text5->verticalScrollBar(), text5->viewport()};
    int opened = 0;
    auto tryMenus = [&] {
        for (QWidget* target : targets) {
            // A menu that opens runs its own loop: this closes it again and counts it.
            QTimer::singleShot(0, target, [&opened] {
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    ++opened;
                    popup->close();
                }
            });
            const QPoint at = target->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &event);
            QApplication::processEvents();
        }
    };
    int waits = 0;
    clock.onWait = [&] {
        if (waits++ == 0) {
            tryMenus();
        }
    };
    Find<QAbstractButton>("cmdReadEeprom")->click();  // waits between its bytes
    clock.onWait = nullptr;
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(messages.beeps, 3);

    tryMenus();  // idle: the menus are there
    EXPECT_EQ(opened, 3);
}

// A trace's monitor window is named for assistive technology as its title names it.
TEST_F(WindowRoutes, AnOpenedTracesWindowIsNamedAfterItsFile) {
    BusMonitorWindow traceWindow(QStringLiteral("bus.trace"), messages);
    EXPECT_EQ(traceWindow.windowTitle(), "Bus Monitor - bus.trace");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&traceWindow)->text(QAccessible::Name),
              "Bus Monitor - bus.trace");
}

// Where a tab click leaves the focus is no control: not a button, not in the Tab order.
TEST_F(WindowRoutes, TheFocusTargetIsNoFocusableButton) {
    window.ClickTab(2);
    QWidget* target = window.focusTarget();
    EXPECT_EQ(window.focusWidget(), target);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(target), nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target);
    EXPECT_NE(iface->role(), QAccessible::Button);
    EXPECT_FALSE(iface->state().focusable);
    EXPECT_EQ(iface->text(QAccessible::Name), window.Page(2)->accessibleName());
    EXPECT_EQ(target->focusPolicy() & Qt::TabFocus, 0);
}

// The help window's find result is read out with its caption, not only shown.
TEST_F(WindowRoutes, TheHelpWindowsFindResultIsReadable) {
    HelpWindow help;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("help.txt"));
    ASSERT_TRUE(testing::WriteFile(path, "Read OTP fills both tables.\n"));
    QString problem;
    ASSERT_TRUE(help.Load(path, &problem));
    help.searchField()->setText(QStringLiteral("no such words"));
    EXPECT_FALSE(help.FindNext());
    auto* result = help.findChild<QLabel*>(QStringLiteral("lblHelpSearchResult"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(result)->text(QAccessible::Name),
              "Search result: Not found.");
    help.searchField()->setText(QStringLiteral("OTP"));
    EXPECT_TRUE(help.FindNext());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(result)->text(QAccessible::Name),
              "Search result");
}

// Enter closes About, as Space on its picture and Escape do.
TEST_F(WindowRoutes, EnterClosesAbout) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        about.open();
        QApplication::processEvents();
        ASSERT_TRUE(about.isVisible());
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible()) << key;
    }
}

}  // namespace
}  // namespace zv

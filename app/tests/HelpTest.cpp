/*
 * Tests the help window and the search for its text file. A fixture gives each test a fresh
 * temporary folder and a fresh HelpWindow. Files are written into that folder and passed to Load,
 * which returns success and fills a problem text on failure. Find tests type into the search
 * field, call FindNext or FindPrevious, and read the view's selection and the result label. A last
 * test points the XDG data variables at a temporary tree and adds the help file in places of
 * rising priority to check which path HelpFilePathFor picks.
 */
#include "app/Help.h"
#include "testing/Files.h"
#include "testing/PrintTo.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <ostream>

namespace zv {
namespace {

// Each test gets its own temporary folder and window, so files and view state never carry over
// between tests.
class HelpWindowTest : public ::testing::Test {
protected:
    // Always writes under kHelpFileName in the test's folder and returns that path for Load. A
    // failed write is reported, but the test still goes on.
    QString Write(const QByteArray& content) {
        const QString path = dir.filePath(kHelpFileName);
        EXPECT_TRUE(zv::testing::WriteFile(path, content));
        return path;
    }
    // Where the selection starts, or -1 when nothing is selected.
    int SelectionStart() const {
        const QTextCursor c = help.textView()->textCursor();
        // The start is a character offset into the plain text, so the Find test can compare it
        // with the column ruler written above its sample text.
        return c.hasSelection() ? c.selectionStart() : -1;
    }
    // Finds the label by its object name and returns null if there is none. The accessibility test
    // asserts it is present.
    QLabel* Result() { return help.findChild<QLabel*>(QStringLiteral("lblHelpSearchResult")); }

    // Declared before the window, so the window is destroyed first and the folder and its files
    // outlive it.
    QTemporaryDir dir;
    HelpWindow help;
};

TEST_F(HelpWindowTest, ShowsTheFileReadOnly) {
    QString problem;
    // The file is written as raw UTF-8 bytes, so the view must show them decoded, as in the
    // expected string.
    ASSERT_TRUE(help.Load(Write("First line\nZV3840 \xc3\xa9t\xc3\xa9\n"), &problem));
    EXPECT_EQ(help.textView()->toPlainText(), QStringLiteral("First line\nZV3840 été\n"));
    EXPECT_TRUE(help.textView()->isReadOnly());
    // The window is shown and the view focused so that the typed keys really reach the view. The
    // unchanged text then shows that read-only holds for keyboard input too.
    help.show();
    help.textView()->setFocus();
    QTest::keyClicks(help.textView(), QStringLiteral("typed"));
    EXPECT_EQ(help.textView()->toPlainText(), QStringLiteral("First line\nZV3840 été\n"));
}

TEST_F(HelpWindowTest, AFileThatCannotBeShownIsNamedInTheProblem) {
    // Makes an existing path that is not a regular file, for the second case.
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {dir.filePath(QStringLiteral("gone.txt")), "was not found."},
        {dir.filePath(QStringLiteral("folder")), "is not a regular file."},
    };
    QString loaded;
    // A good load first, so each failed load below can be checked to leave the shown text alone.
    ASSERT_TRUE(help.Load(Write("kept"), &loaded));
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(help.Load(c.path, &problem)) << c.says;
        // The problem names the path with the platform's separators, so it is compared in that
        // form.
        EXPECT_TRUE(problem.contains(QDir::toNativeSeparators(c.path))) << problem.toStdString();
        EXPECT_TRUE(problem.endsWith(QString::fromLatin1(c.says))) << problem.toStdString();
        EXPECT_EQ(help.textView()->toPlainText(), QStringLiteral("kept"));  // view unchanged
    }
}

// Matches of "key" start at 0, 9 and 18, and the one at 9 is in upper case, so the search must
// ignore case.
TEST_F(HelpWindowTest, FindGoesForwardAndBackAndWrapsAround) {
    QString problem;
    //                          0         1         2
    //                          0123456789012345678901234
    ASSERT_TRUE(help.Load(Write("key one, KEY two, key 3"), &problem));
    help.searchField()->setText(QStringLiteral("key"));
    std::vector<int> starts;
    // Three matches and a fourth step: the fourth FindNext goes past the last match and wraps to
    // the first, giving 0, 9, 18, 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(help.FindNext());
        starts.push_back(SelectionStart());
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 9, 18, 0}));  // case-insensitive, wraps to the top
    // Going back from the match at 0 wraps to the last match, at 18.
    EXPECT_TRUE(help.FindPrevious());
    EXPECT_EQ(SelectionStart(), 18);  // wraps to the bottom
    EXPECT_TRUE(help.FindPrevious());
    EXPECT_EQ(SelectionStart(), 9);
    // After successful finds the result label is empty.
    EXPECT_TRUE(Result()->text().isEmpty());

    // A failed search returns false, says "Not found." and keeps the previous selection at 9.
    help.searchField()->setText(QStringLiteral("absent"));
    EXPECT_FALSE(help.FindNext());
    EXPECT_EQ(Result()->text(), QStringLiteral("Not found."));
    EXPECT_EQ(SelectionStart(), 9);  // the last match stays selected
    // An empty search text also returns false, and it clears the label instead of reporting "Not
    // found.".
    help.searchField()->setText(QString());
    EXPECT_FALSE(help.FindNext());
    EXPECT_TRUE(Result()->text().isEmpty());
}

TEST_F(HelpWindowTest, TheSearchWorksFromTheKeyboard) {
    QString problem;
    // "alpha" starts at 0 and 11, which the selection checks below expect.
    ASSERT_TRUE(help.Load(Write("alpha beta alpha"), &problem));
    help.show();
    // The window must be exposed before it can be activated and take focus, or the shortcuts would
    // not reach it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    help.activateWindow();
    help.textView()->setFocus();
    QTest::keySequence(&help, QKeySequence::Find);  // Ctrl+F: to the search field
    ASSERT_EQ(QApplication::focusWidget(), help.searchField());
    QTest::keyClicks(help.searchField(), QStringLiteral("alpha"));
    // Return searches forward from the field. Shift+Return searches back, F3 searches forward, and
    // Escape hides the window.
    QTest::keyClick(help.searchField(), Qt::Key_Return);
    EXPECT_EQ(SelectionStart(), 0);
    QTest::keyClick(help.searchField(), Qt::Key_Return);
    EXPECT_EQ(SelectionStart(), 11);
    QTest::keyClick(help.searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(SelectionStart(), 0);
    QTest::keySequence(&help, QKeySequence::FindNext);  // F3
    EXPECT_EQ(SelectionStart(), 11);
    QTest::keyClick(help.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(help.isVisible());
}

TEST_F(HelpWindowTest, EveryControlHasAnAccessibleName) {
    // Each of the five controls must exist, and each must have a non-empty accessible name.
    for (QWidget* w : {static_cast<QWidget*>(help.searchField()),
                       static_cast<QWidget*>(help.textView()), static_cast<QWidget*>(Result()),
                       help.findChild<QWidget*>(QStringLiteral("cmdHelpFindNext")),
                       help.findChild<QWidget*>(QStringLiteral("cmdHelpFindPrevious"))}) {
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

// The order checked is: beside the program's folder, then the share folder under the prefix above
// it, then the XDG data folders. When the file is nowhere, the installed path is still returned so
// that a message can name it.
TEST(HelpFilePath, BesideTheProgramThenInstalledUnderItsPrefixThenInTheSystemsDataFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("usr/bin")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("usr/share/zv3840")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("xdg/zv3840")));
    const QString bin = dir.filePath(QStringLiteral("usr/bin"));
    const QString beside = dir.filePath(QStringLiteral("usr/bin/zv3840help.txt"));
    const QString installed = dir.filePath(QStringLiteral("usr/share/zv3840/zv3840help.txt"));
    const QString shared = dir.filePath(QStringLiteral("xdg/zv3840/zv3840help.txt"));
    // The system's data folders are the test's own while it runs.
    struct Restore {
        const char* name;
        bool set = qEnvironmentVariableIsSet(name);
        QByteArray value = qgetenv(name);
        ~Restore() { set ? qputenv(name, value) : qunsetenv(name); }
    } dataDirs{"XDG_DATA_DIRS"}, dataHome{"XDG_DATA_HOME"};
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("xdg"))));
    // XDG_DATA_HOME points at a folder that is never created, so the user's own data folder cannot
    // supply a file.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));

    // Nowhere: the installed place, for the message.
    EXPECT_EQ(HelpFilePathFor(bin), installed);
    // Each write adds a higher-ranked place: first the shared copy, then the installed one, then
    // the one beside the program, which each time becomes the answer.
    ASSERT_TRUE(zv::testing::WriteFile(shared, "shared"));
    EXPECT_EQ(HelpFilePathFor(bin), shared);
    ASSERT_TRUE(zv::testing::WriteFile(installed, "installed"));
    EXPECT_EQ(HelpFilePathFor(bin), installed);
    ASSERT_TRUE(zv::testing::WriteFile(beside, "beside"));
    EXPECT_EQ(HelpFilePathFor(bin), beside);
}

}  // namespace
}  // namespace zv

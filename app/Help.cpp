/*
 * Locates the help text file, builds the message shown when it cannot be used, and provides the
 * help window. HelpFilePathFor tries the program's folder, then the install prefix's data folder,
 * then the system data folders. HelpWindow::Load checks the path and reads it into a read-only,
 * unwrapped, fixed-width view. Find searches from the view's cursor and wraps around once. It is
 * reached from the buttons, the Find Next/Previous shortcuts, and Enter or Shift+Enter in the
 * search field. Every new search clears the result label, and so does any edit of the search text.
 */
#include "app/Help.h"

#include "messages/Messages.h"
#include "pages/Widgets.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zv {

namespace {
// The shipped text is a few kilobytes; anything this large is not the help file.
constexpr qint64 kMaxHelpBytes = 4 * 1024 * 1024;

// Gives a control the object name used to look it up, and the name screen readers announce.
void Name(QWidget* w, const char* objectName, const QString& accessibleName) {
    w->setObjectName(QString::fromLatin1(objectName));
    w->setAccessibleName(accessibleName);
}
}  // namespace

QString HelpFilePathFor(const QString& programDir) {
    const QDir dir(programDir);
    // cleanPath collapses the ".." that ZV_DATA_FROM_BIN may hold, so messages show a tidy path.
    const QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(ZV_DATA_FROM_BIN "/") + kHelpFileName));
    // A copy beside the program, as in a build folder, wins over the installed one.
    for (const QString& path : {dir.filePath(kHelpFileName), installed}) {
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    const QString shared = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                  QStringLiteral("zv3840/") + kHelpFileName);
    // locate returns an empty string when no data folder has the file; the installed path is then
    // returned anyway, so the "not found" message names where the file belongs.
    return shared.isEmpty() ? installed : shared;
}

QString HelpFilePath() {
    return HelpFilePathFor(QCoreApplication::applicationDirPath());
}

QString HelpFileProblem(const QString& path, const QString& reason) {
    const QString native = QDir::toNativeSeparators(path);
    // An empty reason means the file is missing; any other reason is appended after the colon.
    if (reason.isEmpty()) {
        return QStringLiteral("The help file %1 was not found.").arg(native);
    }
    return QStringLiteral("The help file %1 could not be read: %2").arg(native, reason);
}

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      search_(new QLineEdit(this)),
      next_(new QPushButton(QStringLiteral("Find &Next"), this)),
      previous_(new QPushButton(QStringLiteral("Find &Previous"), this)),
      result_(new QLabel(this)),
      text_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(kAppTitle + QStringLiteral(" - Help"));
    setAccessibleName(QStringLiteral("Help"));
    resize(640, 520);

    auto* label = new QLabel(QStringLiteral("&Find:"), this);
    label->setBuddy(search_);
    Name(search_, "txtHelpSearch", QStringLiteral("Search the help text"));
    search_->setClearButtonEnabled(true);
    Name(next_, "cmdHelpFindNext", QStringLiteral("Find next"));
    Name(previous_, "cmdHelpFindPrevious", QStringLiteral("Find previous"));
    // The result is in the label's accessible name too, where a screen reader finds it.
    NameValueDisplay(result_, QStringLiteral("lblHelpSearchResult"),
                     QStringLiteral("Search result"));
    Name(text_, "txtHelp", QStringLiteral("Help text"));
    text_->setReadOnly(true);
    // Read-only, yet the keyboard can still move through it and select.
    text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(search_, 1);
    row->addWidget(next_);
    row->addWidget(previous_);
    row->addWidget(result_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(text_, 1);

    connect(next_, &QPushButton::clicked, this, &HelpWindow::FindNext);
    connect(previous_, &QPushButton::clicked, this, &HelpWindow::FindPrevious);
    search_->installEventFilter(this);
    // Any edit of the search text clears a stale "Not found.".
    connect(search_, &QLineEdit::textChanged, this, [this] { ShowValue(result_, QString()); });

    // WindowShortcut lets these keys work wherever the focus is in this window, including the text
    // view.
    auto addShortcut = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    addShortcut(QKeySequence::FindNext, [this] { FindNext(); });
    addShortcut(QKeySequence::FindPrevious, [this] { FindPrevious(); });
    addShortcut(QKeySequence::Find, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    addShortcut(QKeySequence(Qt::Key_Escape), [this] { close(); });
    // The tab order follows the layout: field, Find Next, Find Previous, then the text.
    setTabOrder(search_, next_);
    setTabOrder(next_, previous_);
    setTabOrder(previous_, text_);
}

// The checks run in order, and each failure returns before the view is touched. problem is always
// written on failure, so it must not be null.
bool HelpWindow::Load(const QString& path, QString* problem) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *problem = HelpFileProblem(path, {});
        return false;
    }
    if (!info.isFile()) {
        *problem = HelpFileProblem(path, QStringLiteral("it is not a regular file."));
        return false;
    }
    if (info.size() > kMaxHelpBytes) {
        *problem = HelpFileProblem(path, QStringLiteral("it is too large."));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = HelpFileProblem(path, file.errorString());
        return false;
    }
    // Reading at most one byte past the limit caps memory use even if the file grew after the size
    // check.
    const QByteArray bytes = file.read(kMaxHelpBytes + 1);
    // fromUtf8 turns bytes that are not valid UTF-8 into replacement characters rather than
    // failing.
    text_->setPlainText(QString::fromUtf8(bytes));
    ShowValue(result_, QString());
    return true;
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both the main Return key and the keypad Enter key search; Shift reverses the direction.
        // The key is consumed here.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Find((key->modifiers() & Qt::ShiftModifier) != 0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool HelpWindow::FindNext() {
    return Find(false);
}

bool HelpWindow::FindPrevious() {
    return Find(true);
}

// The search starts at the view's cursor, which after a hit holds the selected match. For example,
// with "ab ab" and needle "ab", the first search selects 0–2, the next 3–5, and the third finds
// nothing ahead and wraps to 0–2.
bool HelpWindow::Find(bool backwards) {
    const QString needle = search_->text();
    ShowValue(result_, QString());
    if (needle.isEmpty()) {
        return false;
    }
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextDocument* doc = text_->document();
    QTextCursor found = doc->find(needle, text_->textCursor(), flags);
    if (found.isNull()) {
        // Wrap around: from the other end of the text.
        QTextCursor start(doc);
        if (backwards) {
            start.movePosition(QTextCursor::End);
        }
        found = doc->find(needle, start, flags);
    }
    if (found.isNull()) {
        ShowValue(result_, QStringLiteral("Not found."));
        return false;
    }
    // Setting the found cursor selects the match, and the next search starts from it.
    text_->setTextCursor(found);
    text_->ensureCursorVisible();
    return true;
}

}  // namespace zv

#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zv {

inline const QString kHelpFileName = QStringLiteral("zv3840help.txt");

// Where the help text is for a program in programDir: beside it (the build folder), else in
// share/zv3840/ of the prefix it is installed in (programDir/../share/zv3840), else in the
// system's data folders (XDG_DATA_DIRS). The first that exists; the installed place when none
// does, so a message names where it belongs.
QString HelpFilePathFor(const QString& programDir);
// HelpFilePathFor the running program's folder.
QString HelpFilePath();

// "The help file <path> was not found." and its kin, for a file that cannot be shown.
QString HelpFileProblem(const QString& path, const QString& reason);

// The tool's own help window: the help text, read-only, with a search field. Needs no desktop
// viewer, so Help always opens. Enter or F3 finds the next match, Shift+Enter or Shift+F3 the
// previous one (both wrap around), Ctrl+F goes to the search field, Escape closes the window.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Reads the help file into the view. False, with the view unchanged and the message to show
    // in *problem, when it is missing or cannot be read.
    bool Load(const QString& path, QString* problem);

    // Moves the selection to the next / previous match of the search text; false, with
    // "Not found." beside the field, when there is none.
    bool FindNext();
    bool FindPrevious();

    QPlainTextEdit* textView() const { return text_; }
    QLineEdit* searchField() const { return search_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Find(bool backwards);

    QLineEdit* search_;
    QPushButton* next_;
    QPushButton* previous_;
    QLabel* result_;
    QPlainTextEdit* text_;
};

}  // namespace zv

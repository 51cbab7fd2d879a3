/*
 * Each message is written to the error stream as one line and its text is kept in texts_ in the
 * order shown. Questions are answered from the yes flag fixed at construction, and that answer is
 * printed after the question, so a log shows what was decided without anyone typing.
 */
#include "cli/TerminalMessages.h"

#include <QTextStream>

namespace zv::cli {

void TerminalMessages::Inform(const QString& text) {
    texts_ << text;
    err_ << text << Qt::endl;
}

void TerminalMessages::Warn(const QString& title, const QString& text) {
    texts_ << text;
    err_ << title << QStringLiteral(": ") << text << Qt::endl;
}

Messages::Answer TerminalMessages::AskYesNo(const QString& text) {
    texts_ << text;
    err_ << text << (yes_ ? QStringLiteral(" Yes (--yes)") : QStringLiteral(" No")) << Qt::endl;
    return yes_ ? Answer::Yes : Answer::No;
}

Messages::Answer TerminalMessages::AskYesNoCancel(const QString& title, const QString& text) {
    texts_ << text;
    err_ << title << QStringLiteral(": ") << text
         << (yes_ ? QStringLiteral(" Yes (--yes)") : QStringLiteral(" Cancel")) << Qt::endl;
    return yes_ ? Answer::Yes : Answer::Cancel;
}

}  // namespace zv::cli

#pragma once

#include "messages/Messages.h"

#include <QStringList>

class QTextStream;

namespace zv::cli {

// The window's message boxes on standard error, with the same text. Questions are answered as
// the command line says: Yes with --yes, else No (Cancel for Yes/No/Cancel); the question is
// printed with its answer. File dialogs are never opened: the command line names its files.
class TerminalMessages final : public Messages {
public:
    TerminalMessages(QTextStream& err, bool yes) : err_(err), yes_(yes) {}

    void Inform(const QString& text) override;
    void Warn(const QString& title, const QString& text) override;
    Answer AskYesNo(const QString& text) override;
    Answer AskYesNoCancel(const QString& title, const QString& text) override;
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    void Beep() override {}

    // Every text shown, in order (a warning's without its title), for the records' error.message.
    const QStringList& texts() const { return texts_; }

private:
    QTextStream& err_;
    bool yes_;
    QStringList texts_;
};

}  // namespace zv::cli

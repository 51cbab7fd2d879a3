#pragma once

#include "messages/Messages.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace zv::testing {

// Records every message and answers questions and file dialogs from a script. An unscripted
// question answers No (Cancel for Yes/No/Cancel) and an unscripted dialog is cancelled, so a
// forgotten script line shows up as a refusal rather than as a silent success.
class RecordingMessages final : public Messages {
public:
    struct Shown {
        QString kind;  // "inform", "warn", "yesno", "yesnocancel", "open", "save"
        QString title;
        QString text;
    };

    void Inform(const QString& text) override;
    void Warn(const QString& title, const QString& text) override;
    Answer AskYesNo(const QString& text) override;
    Answer AskYesNoCancel(const QString& title, const QString& text) override;
    QString OpenFileName(const QString& title, const QString& typeList,
                         const QString& initialName) override;
    QString SaveFileName(const QString& title, const QString& typeList,
                         const QString& initialName) override;
    SaveChoice SaveFileAndType(const QString& title, const QString& typeList,
                               const QString& initialName) override;
    void Beep() override { ++beeps; }

    // Texts of the message boxes (Inform and Warn) in order.
    QStringList texts() const;
    void Clear() { shown.clear(); }

    std::deque<Answer> answers;     // for AskYesNo / AskYesNoCancel
    std::deque<QString> fileNames;  // for the file dialogs
    std::deque<int> fileTypes;      // for SaveFileAndType: the type chosen (-1 when empty)
    std::vector<Shown> shown;
    int beeps = 0;
    // Runs inside every message box, as a modal box would process events.
    std::function<void()> onShow;
};

}  // namespace zv::testing

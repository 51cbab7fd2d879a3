#pragma once

#include <QString>

namespace zv {

// Title of the plain message boxes.
inline const QString kAppTitle = QStringLiteral("zv3840 Evaluation Software");

// Every message box, question and file dialog goes through this, so the device commands never
// touch widgets and tests can answer from a script.
// - Inform: a message box with an OK button; returns when it is closed.
// - Warn: the same with a warning icon and the given title.
// - AskYesNo: Yes/No question; returns Yes or No.
// - AskYesNoCancel: warning icon, given title; returns Yes, No or Cancel.
// - OpenFileName / SaveFileName: a file dialog with title, type list ("Data Files (*.otp)|*.otp|
//   All Files (*.*)|*.*") and the name box's first text; an empty result means cancelled. The
//   dialogs do not ask before replacing a file; the caller does.
// - SaveFileAndType: SaveFileName that also says which type of the list was chosen (its index
//   from 0; -1 when the dialog does not say, as the default implementation).
// - Beep: the system beep.
class Messages {
public:
    enum class Answer { Ok, Yes, No, Cancel };

    virtual ~Messages() = default;
    virtual void Inform(const QString& text) = 0;
    virtual void Warn(const QString& title, const QString& text) = 0;
    virtual Answer AskYesNo(const QString& text) = 0;
    virtual Answer AskYesNoCancel(const QString& title, const QString& text) = 0;
    virtual QString OpenFileName(const QString& title, const QString& typeList,
                                 const QString& initialName) = 0;
    virtual QString SaveFileName(const QString& title, const QString& typeList,
                                 const QString& initialName) = 0;
    struct SaveChoice {
        QString name;
        int type = -1;
    };
    virtual SaveChoice SaveFileAndType(const QString& title, const QString& typeList,
                                       const QString& initialName) {
        return {SaveFileName(title, typeList, initialName), -1};
    }
    virtual void Beep() = 0;
};

}  // namespace zv

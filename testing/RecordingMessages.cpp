/*
 * Messages implementation for tests. Every box and dialog is appended to shown in call order. Each
 * question or dialog takes its answer from the front of its own queue and consumes it. Only Inform
 * and Warn call onShow; questions and file dialogs do not.
 */
#include "testing/RecordingMessages.h"

namespace zv::testing {

void RecordingMessages::Inform(const QString& text) {
    shown.push_back({QStringLiteral("inform"), QString(), text});
    if (onShow) {
        onShow();
    }
}

void RecordingMessages::Warn(const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("warn"), title, text});
    if (onShow) {
        onShow();
    }
}

// Answers are used in order. With answers {Yes, No}, the first question gets Yes and the second
// gets No. A third finds the queue empty and gets No.
Messages::Answer RecordingMessages::AskYesNo(const QString& text) {
    shown.push_back({QStringLiteral("yesno"), QString(), text});
    if (answers.empty()) {
        return Answer::No;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

// Same queue as AskYesNo, but an empty queue gives Cancel.
Messages::Answer RecordingMessages::AskYesNoCancel(const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("yesnocancel"), title, text});
    if (answers.empty()) {
        return Answer::Cancel;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

QString RecordingMessages::OpenFileName(const QString& title, const QString&, const QString&) {
    // The type list and initial name are not kept here, and the record's text stays empty;
    // DialogLog keeps them when it is in front.
    shown.push_back({QStringLiteral("open"), title, QString()});
    if (fileNames.empty()) {
        return {};
    }
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

QString RecordingMessages::SaveFileName(const QString& title, const QString&, const QString&) {
    shown.push_back({QStringLiteral("save"), title, QString()});
    if (fileNames.empty()) {
        return {};
    }
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

Messages::SaveChoice RecordingMessages::SaveFileAndType(const QString& title,
                                                        const QString& typeList,
                                                        const QString& initialName) {
    // Goes through SaveFileName, so the dialog is recorded as "save" and uses up a file name. The
    // type stays -1 unless fileTypes has an entry.
    SaveChoice choice{SaveFileName(title, typeList, initialName), -1};
    if (!fileTypes.empty()) {
        choice.type = fileTypes.front();
        fileTypes.pop_front();
    }
    return choice;
}

QStringList RecordingMessages::texts() const {
    QStringList out;
    for (const Shown& s : shown) {
        // Only Inform and Warn count; questions and file dialogs are left out.
        if (s.kind == QLatin1String("inform") || s.kind == QLatin1String("warn")) {
            out << s.text;
        }
    }
    return out;
}

}  // namespace zv::testing

/*
 * Declares QtMessages, the Qt implementation of Messages. Its boxes and dialogs are parented to a
 * widget that can be set after construction. Also declares the helper that turns a pipe-separated
 * type list into Qt name filters.
 */
#pragma once

#include "messages/Messages.h"

class QWidget;

namespace zv {

// The program's message boxes and file dialogs.
class QtMessages final : public Messages {
public:
    explicit QtMessages(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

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
    void Beep() override;

private:
    // Not owned; when null, the boxes and dialogs open without a parent window.
    QWidget* parent_;
};

// "Data Files (*.otp)|*.otp|All Files (*.*)|*.*" as Qt name filters.
QString QtNameFilters(const QString& typeList);

}  // namespace zv

/*
 * Passes each Messages call unchanged to an inner Messages, so a subclass overrides only the calls
 * it alters and every other call reaches the inner one.
 */
#pragma once

#include "messages/Messages.h"

namespace zv {

// Hands every message box and dialog to other Messages; wrappers override only what they change.
// The inner one is not owned.
class ForwardingMessages : public Messages {
public:
    explicit ForwardingMessages(Messages& inner) : inner_(inner) {}

    void Inform(const QString& text) override { inner_.Inform(text); }
    void Warn(const QString& title, const QString& text) override { inner_.Warn(title, text); }
    Answer AskYesNo(const QString& text) override { return inner_.AskYesNo(text); }
    Answer AskYesNoCancel(const QString& title, const QString& text) override {
        return inner_.AskYesNoCancel(title, text);
    }
    QString OpenFileName(const QString& title, const QString& typeList,
                         const QString& initialName) override {
        return inner_.OpenFileName(title, typeList, initialName);
    }
    QString SaveFileName(const QString& title, const QString& typeList,
                         const QString& initialName) override {
        return inner_.SaveFileName(title, typeList, initialName);
    }
    // Forwarded instead of left to the base default, which would call this object's SaveFileName
    // and always report type -1 even when the inner one gives the chosen type.
    SaveChoice SaveFileAndType(const QString& title, const QString& typeList,
                               const QString& initialName) override {
        return inner_.SaveFileAndType(title, typeList, initialName);
    }
    void Beep() override { inner_.Beep(); }

private:
    // Held by reference, so the inner Messages must outlive this wrapper.
    Messages& inner_;
};

}  // namespace zv

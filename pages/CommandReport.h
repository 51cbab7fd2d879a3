#pragma once

#include <QString>

#include <functional>

namespace zv {

// How the last command ended, in a few words for the status bar and screen readers:
// "Write OTP: 160 bytes programmed and verified". Pages call Ended at the end of a handler;
// the main window shows it. Without a sink the text is only kept.
class CommandReport {
public:
    using Sink = std::function<void(const QString&)>;

    void SetSink(Sink sink) { sink_ = std::move(sink); }
    void Ended(const QString& command, const QString& how) {
        last_ = command + QStringLiteral(": ") + how;
        if (sink_) {
            sink_(last_);
        }
    }
    // A command that did not run to its end: refused while another one ran (the beep), or
    // stopped by an adapter error (its message has been shown).
    void NotFinished(const QString& command, bool refused) {
        Ended(command, refused ? QStringLiteral("refused, another command is running")
                               : QStringLiteral("stopped by an adapter error"));
    }
    const QString& last() const { return last_; }

private:
    Sink sink_;
    QString last_;
};

}  // namespace zv

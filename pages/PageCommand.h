#pragma once

#include "ops/Observer.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zv {

struct PageContext;

// One page action, from its refusal to its report; every page action goes through one.
//
// Refused() comes first, before any message box, wait or change: while another command runs (it
// may be waiting in the event loop) the action is refused with the beep, the refusal is reported
// and nothing else happens. Run() then runs the command through the bus session on the page's
// target, with the busy pointer for its length, and reports how it ended: the command's own
// words, or that an adapter error stopped it. An action without a name (a cell's editor opening)
// reports nothing.
class PageCommand {
public:
    enum class Pointer { Busy, Unchanged };

    PageCommand(PageContext& context, QString name, Pointer pointer = Pointer::Busy);

    bool Refused();

    // The command returns how it ended in a few words for the status bar, or nothing when there
    // is nothing to report. True when it ran to its end; false when it was refused or an
    // adapter error stopped it (its message has been shown).
    bool Run(const std::function<std::optional<QString>(OpTarget&)>& command);

    // An ending reported without running a command (a key transferred, a mode chosen).
    void Ended(const QString& how);

private:
    PageContext& context_;
    QString name_;
    Pointer pointer_;
};

// A cell's editor opening, on a click or a key at a table: an unnamed page command that waits
// the click's 0.07 s and then calls open, which places the editor (or not). Keys typed at the
// window during the wait land in the editor, after the key that opened it.
void OpenEditorAfterPause(PageContext& context, QWidget* window, const std::function<void()>& open);

// The ending of a command that failed its CRC check (the message has been shown).
inline const QString kCrcMismatchEnding = QStringLiteral("CRC did not match");
// how when ok, else kCrcMismatchEnding.
QString CrcEnding(bool ok, const QString& how);

}  // namespace zv

/*
 * Carries out PageCommand and the editor-opening helper built on it. Refused asks RefusedWhileBusy
 * and reports a refusal under the command's name. Run wraps the command in the bus session's Run,
 * with an optional busy pointer, and reports how it ended. OpenEditorAfterPause is an unnamed
 * command that keeps the pointer as it is, so it reports nothing.
 */
#include "pages/PageCommand.h"

#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Protocol.h"
#include "pages/CommandReport.h"
#include "pages/PageContext.h"
#include "pages/Widgets.h"

namespace zv {

PageCommand::PageCommand(PageContext& context, QString name, Pointer pointer)
    : context_(context), name_(std::move(name)), pointer_(pointer) {}

bool PageCommand::Refused() {
    if (!RefusedWhileBusy(context_)) {
        return false;
    }
    if (!name_.isEmpty()) {
        context_.report.NotFinished(name_, true);
    }
    return true;
}

bool PageCommand::Run(const std::function<std::optional<QString>(OpTarget&)>& command) {
    std::optional<BusyCursor> busy;
    if (pointer_ == Pointer::Busy) {
        busy.emplace();
    }
    // Read before Run so that, when the session is already busy, the report can tell a refusal
    // apart from an adapter error.
    const bool refused = context_.session.Busy();
    std::optional<QString> how;
    const bool ran = context_.session.Run([&] {
        OpTarget target = TargetOf(context_);
        how = command(target);
    });
    busy.reset();
    if (name_.isEmpty()) {
        return ran;
    }
    // A run that failed is reported as not finished; a run that ended with no words reports
    // nothing.
    if (!ran) {
        context_.report.NotFinished(name_, refused);
    } else if (how) {
        context_.report.Ended(name_, *how);
    }
    return ran;
}

void PageCommand::Ended(const QString& how) {
    if (!name_.isEmpty()) {
        context_.report.Ended(name_, how);
    }
}

void OpenEditorAfterPause(PageContext& context, QWidget* window,
                          const std::function<void()>& open) {
    PageCommand command(context, QString(), PageCommand::Pointer::Unchanged);
    if (command.Refused()) {
        return;
    }
    // Keys typed during the settle delay are held and replayed only when the command ran, so they
    // reach the opened editor after the key that opened it.
    TypeAhead typedAhead(window);
    const bool ran = command.Run([&](OpTarget& target) -> std::optional<QString> {
        target.bus.SettleDelay(kStepWait);
        open();
        return std::nullopt;
    });
    if (ran) {
        typedAhead.Replay();
    }
}

QString CrcEnding(bool ok, const QString& how) {
    return ok ? how : kCrcMismatchEnding;
}

}  // namespace zv

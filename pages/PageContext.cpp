/*
 * Builds the pages' context from the bus stack's parts, and refuses actions while the session is
 * busy by letting the session's own refusal beep.
 */
#include "pages/PageContext.h"

#include "link/BusSession.h"
#include "stack/BusStack.h"

namespace zv {

PageContext PageContextOf(BusStack& stack, CommandReport& report) {
    return {stack.bus(), stack.link(), stack.device(), stack.messages(), stack.session(), report};
}

bool RefusedWhileBusy(PageContext& context) {
    if (!context.session.Busy()) {
        return false;
    }
    context.session.Run([] {});  // refused: beeps
    return true;
}

}  // namespace zv

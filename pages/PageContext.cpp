#include "pages/PageContext.h"

#include "stack/BusStack.h"

namespace zv {

PageContext PageContextOf(BusStack& stack, CommandReport& report) {
    return {stack.bus(), stack.link(), stack.device(), stack.messages(), stack.session(), report};
}

}  // namespace zv

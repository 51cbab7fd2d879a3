/*
 * Gives every OpObserver event an empty body, so a view overrides only the events it draws and an
 * operation can raise any event without checking whether the view handles it.
 */
#include "ops/Observer.h"

namespace zv {

void OpObserver::ByteArrived(OpArea, int, int) {}
void OpObserver::ByteStarted(OpArea, int) {}
void OpObserver::ByteEnded(OpArea, int) {}
void OpObserver::PageStarted(OpArea, int) {}
void OpObserver::PageEnded(OpArea, int) {}
void OpObserver::AreaBusy(OpArea, bool) {}
void OpObserver::Progress(int, int) {}
void OpObserver::ProgressEnded() {}
void OpObserver::KeyMessageChosen(int, const std::optional<Message>&) {}
void OpObserver::KeyHalfProgrammed(int) {}
void OpObserver::KeyHalfLocked(int, bool) {}
void OpObserver::KeyHalfFoundLocked(int) {}
void OpObserver::KeyMade(const QString&) {}
void OpObserver::KeyChecked(bool) {}

}  // namespace zv

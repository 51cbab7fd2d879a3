/*
 * Runs one bus command at a time behind a busy flag and turns adapter failures into a message for
 * the user.
 */
#include "link/BusSession.h"

#include "link/Adapter.h"
#include "link/Clock.h"
#include "messages/Messages.h"

namespace zv {

bool BusSession::Run(const std::function<void()>& command) {
    if (busy_) {
        messages_.Beep();
        return false;
    }
    busy_ = true;
    // The guard clears busy_ on every way out of Run, exceptions not caught below included, so a
    // failed command never leaves later ones refused.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{busy_};
    try {
        command();
        return true;
    } catch (const AdapterError& e) {
        messages_.Inform(QStringLiteral("Adapter error: %1\nThe command was stopped. Data sent "
                                        "before this point may have reached the device.")
                             .arg(QString::fromUtf8(e.what())));
    } catch (const WaitAborted&) {
    }
    return false;
}

}  // namespace zv

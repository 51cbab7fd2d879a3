#include "app/SerialAdapter.h"

namespace zv {

// UNFINISHED: the serial-port bus master (link/serial) is not part of this build yet. When it
// lands, build it here from the port and the pulse line and link its library to zv_app.
std::unique_ptr<Adapter> BuildSerialAdapter(const Options& options, QString* problem) {
    *problem = QStringLiteral("The serial adapter (%1) is not available in this build.")
                   .arg(options.serialPort);
    return nullptr;
}

}  // namespace zv

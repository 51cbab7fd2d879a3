/*
 * Builds the serial bus master by handing serialArgument to serial::MakeSerialAdapter.
 */
#include "stack/SerialAdapter.h"

#include "link/serial/SerialAdapter.h"

namespace zv {

std::unique_ptr<Adapter> BuildSerialAdapter(const Options& options, QString* problem) {
    return serial::MakeSerialAdapter(options.serialArgument, problem);
}

}  // namespace zv

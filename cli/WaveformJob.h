#pragma once

#include "cli/Command.h"

#include <memory>

namespace zv::cli {

// "decode --vcd OUT TRACE": the trace's traffic as a waveform file (monitor/Waveform.h). Checks
// the names first: OUT may not be the trace, and an existing OUT is replaced only with --yes.
// nullptr with *error set when they are refused.
std::unique_ptr<Job> PrepareWaveform(const QString& trace, const QString& vcd,
                                     const CommandArgs& args, QString* error);

}  // namespace zv::cli

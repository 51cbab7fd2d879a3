#pragma once

#include <QString>

namespace zv::docs {

// The bash completion of zv3840, zv3840-eval and zv3840-serial-emu: zv3840's from its command
// and adapter tables and the usage of its --help; the others' from their --help (given). The
// script needs bash-completion's helpers, as every script in its completions folder does.
QString CompletionScript(const QString& evalHelp, const QString& emuHelp);

}  // namespace zv::docs

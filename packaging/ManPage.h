#pragma once

#include <QString>

namespace zv::docs {

// zv3840's manual page (roff): the synopsis and description of its --help, every command of its
// command table with its arguments and summary. date: the release, "2026-12-17".
QString CliManPage(const QString& version, const QString& date);

}  // namespace zv::docs

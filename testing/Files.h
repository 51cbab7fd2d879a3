#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zv::testing {

// Creates or replaces the file with exactly these bytes; false when it could not (callers
// ASSERT on it, so a test never runs on a file that is not what it wrote).
bool WriteFile(const QString& path, const QByteArray& bytes);

// The operations of a trace without their times: "RESET", "W CC", "WAIT 0.070", "SWITCH 1".
QStringList TraceOps(const QByteArray& text);
// The same read from a trace file; empty when there is none.
QStringList TraceFileOps(const QString& path);

}  // namespace zv::testing

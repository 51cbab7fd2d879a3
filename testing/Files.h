#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace zv::testing {

// Creates or replaces the file with exactly these bytes; false when it could not (callers
// ASSERT on it, so a test never runs on a file that is not what it wrote).
bool WriteFile(const QString& path, const QByteArray& bytes);

// The operations of a trace without their times: "RESET", "W CC", "WAIT 0.070", "SWITCH 1".
QStringList TraceOps(const QByteArray& text);
// The same read from a trace file; empty when there is none.
QStringList TraceFileOps(const QString& path);

// Runs body while this process may not make a file grow past `bytes` (writes beyond fail with
// EFBIG): what a disk that fills up does to a write, without needing one. False when the limit
// could not be set (body not run).
bool WithFileSizeLimit(qint64 bytes, const std::function<void()>& body);

}  // namespace zv::testing

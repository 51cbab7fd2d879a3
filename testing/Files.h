#pragma once

#include <QByteArray>
#include <QString>

namespace zv::testing {

// Creates or replaces the file with exactly these bytes; false when it could not (callers
// ASSERT on it, so a test never runs on a file that is not what it wrote).
bool WriteFile(const QString& path, const QByteArray& bytes);

}  // namespace zv::testing

#include "testing/Files.h"

#include <QFile>

namespace zv::testing {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

QStringList TraceOps(const QByteArray& text) {
    QStringList ops;
    for (const QString& line : QString::fromLatin1(text).split('\n', Qt::SkipEmptyParts)) {
        ops << line.section(' ', 1);
    }
    return ops;
}

QStringList TraceFileOps(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? TraceOps(file.readAll()) : QStringList();
}

}  // namespace zv::testing

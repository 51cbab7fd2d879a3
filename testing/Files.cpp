/*
 * Small file helpers for tests. One writes a file in full, one reads a bus trace back as its
 * operations without their times, and one runs code under a temporary limit on file size.
 */
#include "testing/Files.h"

#include <QFile>

#include <csignal>

#include <sys/resource.h>

namespace zv::testing {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

QStringList TraceOps(const QByteArray& text) {
    QStringList ops;
    // Each non-empty line loses its first space-separated field, the time, so "0.012 W CC" gives
    // "W CC". A line with no space gives an empty string.
    for (const QString& line : QString::fromLatin1(text).split('\n', Qt::SkipEmptyParts)) {
        ops << line.section(' ', 1);
    }
    return ops;
}

bool WithFileSizeLimit(qint64 bytes, const std::function<void()>& body) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) {
        return false;
    }
    rlimit small = saved;
    // Only the soft limit is lowered and the hard limit is kept, so the saved soft limit can be
    // set back afterwards.
    small.rlim_cur = static_cast<rlim_t>(bytes);
    // The signal would end the process; ignored, the write fails instead.
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, handler);
        return false;
    }
    body();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    return true;
}

QStringList TraceFileOps(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? TraceOps(file.readAll()) : QStringList();
}

}  // namespace zv::testing

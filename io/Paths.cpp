/*
 * Resolves paths the way the system would. FinalTarget makes a path absolute and then follows
 * links one hop at a time. At each hop it canonicalizes the folder but keeps the last name as
 * written, so a file that does not exist yet still gets a full path. Exists and IsFolder are plain
 * stat checks, and SameFile compares devices and inodes, falling back to final targets.
 */
#include "io/Paths.h"

#include "io/SystemNames.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace zv::io {

namespace {

// Linux gives up after 40 links in one lookup (ELOOP); so does the walk.
constexpr int kMaxLinks = 40;

QString CurrentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    // If getcwd fails, a relative path is taken as relative to "/".
    return cwd ? NameFromSystem(cwd.get()) : QStringLiteral("/");
}

QString Absolute(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) {
        return path;
    }
    return CurrentFolder() + QLatin1Char('/') + path;
}

// The canonical path of something that exists; empty otherwise.
QString Canonical(const QString& path) {
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(SystemName(path).constData(), nullptr), &std::free);
    return real ? NameFromSystem(real.get()) : QString();
}

QString Joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The link's target as written; empty when the path is not a link.
QString LinkTarget(const QString& path) {
    const QByteArray native = SystemName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return {};
    }
    QByteArray target(PATH_MAX, '\0');
    // A result that fills the PATH_MAX buffer may have been cut short, so it is treated as no
    // link.
    const ssize_t n = ::readlink(native.constData(), target.data(), target.size());
    if (n <= 0 || n >= target.size()) {
        return {};
    }
    target.truncate(n);
    return NameFromSystem(target);
}

}  // namespace

QString FinalTarget(const QString& path) {
    QString current = Absolute(path);
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        const QString name = current.mid(slash + 1);
        // A path ending in a slash, "." or ".." has no final name to follow. The whole path is
        // canonicalized instead, or kept as written if it does not exist.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
            const QString whole = Canonical(current);
            return whole.isEmpty() ? current : whole;
        }
        const QString written = current.left(std::max<qsizetype>(slash, 1));
        const QString canonical = Canonical(written);
        const QString folder = canonical.isEmpty() ? written : canonical;
        const QString target = LinkTarget(Joined(folder, name));
        if (target.isEmpty()) {
            return Joined(folder, name);
        }
        // A relative link target is resolved from the link's own folder: link "/a/b" pointing to
        // "c" continues as "/a/c".
        current = target.startsWith(QLatin1Char('/')) ? target : Joined(folder, target);
    }
    // After 41 hops, the last path reached is returned without further resolution.
    return current;
}

bool Exists(const QString& path) {
    struct stat info {};
    return ::stat(SystemName(path).constData(), &info) == 0;
}

bool IsFolder(const QString& path) {
    struct stat info {};
    return ::stat(SystemName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    // Hard links share the inode; the names say nothing there.
    if (::stat(SystemName(a).constData(), &sa) == 0 &&
        ::stat(SystemName(b).constData(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    // If either path cannot be stat'ed, for instance because it does not exist yet, the resolved
    // names decide.
    return FinalTarget(a) == FinalTarget(b);
}

}  // namespace zv::io

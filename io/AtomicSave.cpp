#include "io/AtomicSave.h"

#include "io/Paths.h"
#include "io/SystemNames.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::io {

namespace {

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Syncs the folder, so that the rename itself survives a power loss.
std::optional<QString> SyncFolder(const QString& folder, const SaveCalls& calls) {
    const int fd = ::open(SystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Reason(errno);
    }
    const int synced = calls.fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder (EINVAL); they have nothing more to write for it.
    if (synced != 0 && error != EINVAL) {
        return Reason(error);
    }
    return std::nullopt;
}

}  // namespace

const SaveCalls& SystemSaveCalls() {
    static const SaveCalls calls{::write, ::fsync, ::close, ::rename};
    return calls;
}

std::optional<QString> SaveAtomically(const QString& path, const QByteArray& bytes, Access access,
                                      const SaveCalls& calls) {
    const QString target = FinalTarget(path);
    const QByteArray nativeTarget = SystemName(target);
    struct stat old {};
    const bool exists = ::stat(nativeTarget.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return S_ISDIR(old.st_mode) ? QStringLiteral("it is a folder")
                                    : QStringLiteral("it is not a regular file");
    }
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(std::max<qsizetype>(slash, 1));
    const QString name = target.mid(slash + 1);

    // A hidden name beside the file, so the rename stays within one file system.
    QString temporary;
    int fd = -1;
    const mode_t mode = access == Access::Private ? 0600 : 0666;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QStringLiteral("%1/.%2.%3.tmp")
                        .arg(folder == QLatin1String("/") ? QString() : folder, name)
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd = ::open(SystemName(temporary).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST) {
            return Reason(errno);
        }
    }
    if (fd < 0) {
        return Reason(EEXIST);
    }
    const QByteArray nativeTemporary = SystemName(temporary);
    bool fdOpen = true;
    const auto fail = [&](int error) -> std::optional<QString> {
        if (fdOpen) {
            ::close(fd);
        }
        ::unlink(nativeTemporary.constData());
        return Reason(error);
    };
    if (exists) {
        // The file keeps its mode and, where this process may give it, its owner.
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            return fail(errno);
        }
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
            return fail(errno);
        }
    }
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            calls.write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(errno);
        }
        if (n == 0) {
            return fail(ENOSPC);  // the system took nothing and gave no reason
        }
        done += n;
    }
    if (calls.fsync(fd) != 0) {
        return fail(errno);
    }
    fdOpen = false;
    // Network file systems report some write errors only here.
    if (calls.close(fd) != 0) {
        return fail(errno);
    }
    if (calls.rename(nativeTemporary.constData(), nativeTarget.constData()) != 0) {
        return fail(errno);
    }
    if (const std::optional<QString> failed = SyncFolder(folder, calls)) {
        return QStringLiteral("the file was replaced, but the folder could not be synced (%1)")
            .arg(*failed);
    }
    return std::nullopt;
}

int CreatePrivateFile(const QString& path, QString* error) {
    const int fd = ::open(SystemName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        *error = Reason(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0 &&
        ::fchmod(fd, 0600) != 0) {
        *error = Reason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace zv::io

/*
 * Takes exclusive flock locks, either on a descriptor the caller owns or on a separate
 * "<target>.lock" file. A FileLock object opens that lock file and keeps it open, so the lock
 * lasts until the destructor closes the descriptor.
 */
#include "io/FileLock.h"

#include "io/Paths.h"
#include "io/SystemNames.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zv::io {

namespace {

LockResult Lock(int fd, LockWait wait, QString* why) {
    int result = 0;
    do {
        // The call is retried while a signal interrupts it; without LOCK_NB, a lock held elsewhere
        // blocks here.
        result = ::flock(fd, wait == LockWait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return LockResult::Held;
    }
    const int error = errno;
    *why = QString::fromLocal8Bit(std::strerror(error));
    // EWOULDBLOCK means the lock is held elsewhere; any other errno means the lock could not be
    // tried.
    return error == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
}

}  // namespace

LockResult LockDescriptor(int fd, QString* why) {
    return Lock(fd, LockWait::No, why);
}

std::unique_ptr<FileLock> FileLock::Beside(const QString& path, LockResult* result, QString* why,
                                           LockWait wait) {
    const QString lockFile = FinalTarget(path) + QStringLiteral(".lock");
    const int fd = ::open(SystemName(lockFile).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *result = LockResult::Failed;
        *why = QStringLiteral("cannot open the lock file %1: %2")
                   .arg(ShownName(lockFile), QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    *result = Lock(fd, wait, why);
    if (*result != LockResult::Held) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd, lockFile));
}

FileLock::~FileLock() {
    ::close(fd_);
}

}  // namespace zv::io

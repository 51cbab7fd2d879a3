/*
 * Reads a small regular file whole, or hands it open to a QFile, after one open and an fstat of
 * that same descriptor, so the checks apply to what was opened and not to a name looked up again.
 * Open turns errno and the file's type and size into a FileContents problem, and gives out the
 * descriptor only when there is none. ReadRegularFile then reads up to one byte past the limit.
 * OpenRegularFile clears O_NONBLOCK and hands the descriptor to the QFile.
 */
#include "io/ReadFile.h"

#include "io/SystemNames.h"

#include <QFile>

#include <algorithm>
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

// Sets only the problem, reason and size, so a refused result never carries bytes already read.
FileContents Refused(FileContents::Problem problem, QString reason = {}, qint64 size = 0) {
    FileContents contents;
    contents.problem = problem;
    contents.reason = std::move(reason);
    contents.size = size;
    return contents;
}

// Opens and checks; *fd is the open descriptor when the problem is None, -1 otherwise.
FileContents Open(const QString& path, qint64 maxBytes, int* fd) {
    using Problem = FileContents::Problem;
    *fd = -1;
    // O_NONBLOCK: a pipe nobody writes to would hold the open; what was opened is checked next.
    const int opened =
        ::open(SystemName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // ENOENT, which a dangling link also gives, is the only open error reported as Missing; any
    // other keeps its text as the reason.
    if (opened < 0) {
        const int error = errno;
        return error == ENOENT ? Refused(Problem::Missing)
                               : Refused(Problem::Unreadable, Reason(error));
    }
    struct stat info {};
    FileContents checked;
    if (::fstat(opened, &info) != 0) {
        checked = Refused(Problem::Unreadable, Reason(errno));
    } else if (S_ISDIR(info.st_mode)) {
        checked = Refused(Problem::Folder);
    } else if (!S_ISREG(info.st_mode)) {
        checked = Refused(Problem::NotRegular);
    } else if (info.st_size > maxBytes) {
        checked = Refused(Problem::TooLarge, {}, info.st_size);
    } else {
        checked.size = info.st_size;
        *fd = opened;
        return checked;
    }
    ::close(opened);
    return checked;
}

}  // namespace

FileContents ReadRegularFile(const QString& path, qint64 maxBytes) {
    using Problem = FileContents::Problem;
    int fd = -1;
    FileContents contents = Open(path, maxBytes, &fd);
    if (fd < 0) {
        return contents;
    }
    // Closes the descriptor on every return below, the read error included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // One byte over the limit shows a file that grew since its size was taken.
    const qint64 limit = maxBytes + 1;
    contents.bytes.reserve(static_cast<qsizetype>(std::min<qint64>(contents.size + 1, limit)));
    char chunk[64 * 1024];
    while (contents.bytes.size() < limit) {
        const auto want = static_cast<std::size_t>(
            std::min<qint64>(static_cast<qint64>(sizeof chunk), limit - contents.bytes.size()));
        const ssize_t n = ::read(fd, chunk, want);
        // A read cut short by a signal is retried; any other error drops what was read.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Refused(Problem::Unreadable, Reason(errno));
        }
        if (n == 0) {
            break;
        }
        contents.bytes.append(chunk, static_cast<qsizetype>(n));
    }
    // Only a read that reached limit gets here, so size reports maxBytes + 1 and not the file's
    // full length.
    if (contents.bytes.size() > maxBytes) {
        return Refused(Problem::Grew, {}, contents.bytes.size());
    }
    // Size comes from what was read, so a file that shrank after fstat reports its shorter length.
    contents.size = contents.bytes.size();
    return contents;
}

FileContents OpenRegularFile(const QString& path, qint64 maxBytes, QFile* file) {
    int fd = -1;
    FileContents contents = Open(path, maxBytes, &fd);
    if (fd < 0) {
        return contents;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile closes fd itself; only a failed open leaves it to be closed
    // here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refused(FileContents::Problem::Unreadable, file->errorString());
    }
    return contents;
}

}  // namespace zv::io

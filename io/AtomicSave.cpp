/*
 * Saves a file by writing a hidden temporary file in the target's folder and renaming it over the
 * target, so readers see either the old content or the new. Begin resolves links, refuses targets
 * that are not regular files, creates the temporary with O_EXCL and copies the old file's mode and
 * owner onto it. Writes gather in pending_ and go out through the injected SaveCalls in Drain.
 * Commit drains, syncs, closes, renames and syncs the folder, in that order. Fail closes the
 * descriptor, removes the temporary and records the first reason; done_ then turns every later
 * call into a no-op or a refusal.
 */
#include "io/AtomicSave.h"

#include "io/Paths.h"
#include "io/SystemNames.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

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
    // O_DIRECTORY makes this open fail unless folder is a directory.
    const int fd = ::open(SystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Reason(errno);
    }
    const int synced = calls.fsync(fd);
    // errno is saved before close, which may overwrite it.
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

std::unique_ptr<AtomicFile> AtomicFile::Begin(const QString& path, Access access, QString* error,
                                              const SaveCalls& calls) {
    // Links are resolved first, so the rename replaces the file a link names rather than the link.
    const QString target = FinalTarget(path);
    struct stat old {};
    // Any stat failure, not only a missing file, counts as no old file, so no mode or owner is
    // copied.
    const bool exists = ::stat(SystemName(target).constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        *error = S_ISDIR(old.st_mode) ? QStringLiteral("it is a folder")
                                      : QStringLiteral("it is not a regular file");
        return nullptr;
    }
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    // For "/data.txt" slash is 0 and max(0, 1) keeps "/" as the folder; for "/a/b" the folder is
    // "/a".
    const QString folder = target.left(std::max<qsizetype>(slash, 1));
    const QString name = target.mid(slash + 1);

    // A hidden name beside the file, so the rename stays within one file system.
    QString temporary;
    int fd = -1;
    const mode_t mode = access == Access::Private ? 0600 : 0666;
    // O_EXCL refuses a name already taken. An EEXIST collision draws another random suffix, up to
    // 100 tries, while any other error ends the attempt at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For the root folder the folder part is emptied, so the name starts with a single slash.
        temporary = QStringLiteral("%1/.%2.%3.tmp")
                        .arg(folder == QLatin1String("/") ? QString() : folder, name)
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd = ::open(SystemName(temporary).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST) {
            *error = Reason(errno);
            return nullptr;
        }
    }
    if (fd < 0) {
        *error = Reason(EEXIST);
        return nullptr;
    }
    std::unique_ptr<AtomicFile> file(new AtomicFile(calls, fd, target, folder, temporary));
    if (exists) {
        // The file keeps its mode (a private one only its owner's part) and, where this process
        // may give it, its owner.
        const mode_t kept = old.st_mode & (access == Access::Private ? 0700 : 07777);
        if (::fchmod(fd, kept) != 0 ||
            (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)) {
            *error = *file->Fail(errno);
            return nullptr;
        }
    }
    return file;
}

AtomicFile::AtomicFile(const SaveCalls& calls, int fd, QString target, QString folder,
                       QString temporary)
    : calls_(calls),
      fd_(fd),
      target_(std::move(target)),
      folder_(std::move(folder)),
      temporary_(std::move(temporary)) {
    // Opens the QIODevice side unbuffered, so each write reaches writeData, which does its own
    // gathering.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

AtomicFile::~AtomicFile() {
    if (!done_) {
        // ECANCELED is only the recorded reason; the effect is that the temporary is closed and
        // removed.
        Fail(ECANCELED);
    }
}

std::optional<QString> AtomicFile::Fail(int error) {
    if (!done_) {
        done_ = true;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        ::unlink(SystemName(temporary_).constData());
        failed_ = Reason(error);
        setErrorString(*failed_);
    }
    return failed_;
}

qint64 AtomicFile::readData(char*, qint64) {
    return -1;
}

qint64 AtomicFile::writeData(const char* data, qint64 size) {
    if (done_) {
        return -1;
    }
    // Gathered into large writes: a waveform comes a line at a time.
    constexpr qsizetype kChunk = 256 * 1024;
    pending_.append(data, static_cast<qsizetype>(size));
    if (pending_.size() >= kChunk && !Drain()) {
        return -1;
    }
    // The whole size is reported even while the data is only queued; a later Drain failure
    // surfaces through Commit.
    return size;
}

bool AtomicFile::Drain() {
    for (qsizetype done = 0; done < pending_.size();) {
        const ssize_t n = calls_.write(fd_, pending_.constData() + done,
                                       static_cast<size_t>(pending_.size() - done));
        // An interrupted write is retried from the same offset.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Nothing taken and no reason given: what a full disk does.
            Fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        // A short write advances by what was taken, and the loop continues with the rest.
        done += n;
    }
    pending_.clear();
    return true;
}

std::optional<QString> AtomicFile::Commit() {
    if (done_) {
        // After a successful Commit failed_ is empty, so a second Commit reports EBADF.
        return failed_ ? failed_ : Reason(EBADF);
    }
    if (!Drain()) {
        return failed_;
    }
    if (calls_.fsync(fd_) != 0) {
        return Fail(errno);
    }
    // fd_ is cleared before close, so Fail does not close the descriptor a second time if close or
    // rename fails.
    const int fd = std::exchange(fd_, -1);
    // Network file systems report some write errors only here.
    if (calls_.close(fd) != 0) {
        return Fail(errno);
    }
    if (calls_.rename(SystemName(temporary_).constData(), SystemName(target_).constData()) != 0) {
        return Fail(errno);
    }
    // done_ is set right after the rename, so neither Fail nor the destructor can unlink anything
    // afterwards.
    done_ = true;
    QIODevice::close();
    if (const std::optional<QString> failed = SyncFolder(folder_, calls_)) {
        // The new content is already in place; this reason is reported, but the file stays.
        failed_ = QStringLiteral("the file was replaced, but the folder could not be synced (%1)")
                      .arg(*failed);
        return failed_;
    }
    return std::nullopt;
}

std::optional<QString> SaveAtomically(const QString& path, const QByteArray& bytes, Access access,
                                      const SaveCalls& calls) {
    QString error;
    std::unique_ptr<AtomicFile> file = AtomicFile::Begin(path, access, &error, calls);
    if (file == nullptr) {
        return error;
    }
    // The result of write is not checked here: a failure is kept in failed_ and returned by
    // Commit.
    file->write(bytes);
    return file->Commit();
}

int CreatePrivateFile(const QString& path, QString* error) {
    const int fd = ::open(SystemName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        *error = Reason(errno);
        return -1;
    }
    struct stat info {};
    // Only a regular file with group or other bits set gets tightened; if fstat fails, the mode is
    // left as it is.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0 &&
        ::fchmod(fd, 0600) != 0) {
        *error = Reason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace zv::io

#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace zv::io {

// Who may read a file the tool creates. An existing file keeps its own mode.
enum class Access {
    Shared,   // 0666 less the umask, as any program creates its files
    Private,  // 0600: the file holds secrets (keys, key messages); an existing file keeps only
              // its owner's permissions
};

// The system calls a save makes after creating its temporary file, so that a test can fail each
// one (a full disk, a sync that fails, a rename across a mount) and see the old file kept. Each
// returns what the system call returns and sets errno.
struct SaveCalls {
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> close;
    std::function<int(const char* from, const char* to)> rename;
};
// The real ones.
const SaveCalls& SystemSaveCalls();

// Writes bytes to path so that the file holds either its old content or the complete new one,
// and the new one is on the disk when this returns: the bytes go to a new file in the same
// folder, every write is checked, the file is synced and closed, renamed over the old one, and
// the folder is synced. A link is followed to the file it names (FinalTarget), so it stays a link.
// Refuses to replace anything but a regular file. On any failure before the rename the new file
// is removed and the old one is untouched. Returns the reason of a failure, nothing on success.
[[nodiscard]] std::optional<QString> SaveAtomically(const QString& path, const QByteArray& bytes,
                                                    Access access = Access::Shared,
                                                    const SaveCalls& calls = SystemSaveCalls());

// The same save for content made as it is written (a waveform of a long trace), without holding
// it all in memory: a write-only device on the new file beside the old one. Every write is checked
// (the first failure is kept, and later writes are refused); nothing replaces the old file until
// Commit, which syncs, closes, renames and syncs the folder as SaveAtomically does. Destroyed
// without a successful Commit, the new file is removed and the old one stays as it was.
class AtomicFile : public QIODevice {
public:
    // nullptr with *error set when the new file cannot be made or path is not a regular file.
    static std::unique_ptr<AtomicFile> Begin(const QString& path, Access access, QString* error,
                                             const SaveCalls& calls = SystemSaveCalls());
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The reason of a failure, nothing once the file is in place.
    [[nodiscard]] std::optional<QString> Commit();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    AtomicFile(const SaveCalls& calls, int fd, QString target, QString folder, QString temporary);
    bool Drain();
    std::optional<QString> Fail(int error);

    SaveCalls calls_;
    int fd_;
    QString target_;
    QString folder_;
    QString temporary_;
    QByteArray pending_;
    std::optional<QString> failed_;
    bool done_ = false;
};

// Opens path for writing from the start, creating it 0600, and makes an existing regular file
// 0600 too (it is about to hold secrets). Not atomic: for a log that grows as it is written. A
// folder is refused. Returns the descriptor (close-on-exec), or -1 with *error set.
int CreatePrivateFile(const QString& path, QString* error);

}  // namespace zv::io

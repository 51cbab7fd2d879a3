#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>

namespace zv::io {

// Who may read a file the tool creates. An existing file keeps its own mode.
enum class Access {
    Shared,   // 0666 less the umask, as any program creates its files
    Private,  // 0600: the file holds secrets (keys, key messages)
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

// Opens path for writing from the start, creating it 0600, and makes an existing regular file
// 0600 too (it is about to hold secrets). Not atomic: for a log that grows as it is written. A
// folder is refused. Returns the descriptor (close-on-exec), or -1 with *error set.
int CreatePrivateFile(const QString& path, QString* error);

}  // namespace zv::io

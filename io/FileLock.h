#pragma once

#include <QString>

#include <memory>

namespace zv::io {

// What taking an advisory lock gave.
enum class LockResult {
    Held,    // ours until released
    Busy,    // another process (or another open of the file in this one) holds it
    Failed,  // the lock could not be tried (permissions, a file system without locks)
};

// An exclusive advisory lock (flock) on an open descriptor, taken without waiting. It goes with
// the file itself, whatever name opened it, and ends when the descriptor is closed or the process
// ends. *why is set unless Held.
LockResult LockDescriptor(int fd, QString* why);

// Whether taking a lock waits for the process that holds it.
enum class LockWait {
    No,   // a lock held elsewhere is Busy (a file in use for a whole run)
    Yes,  // waits for it (a short update that others make too)
};

// A lock held for this object's life on "<file>.lock" beside the file a path leads to
// (FinalTarget, so every spelling and link of the path takes the same lock). A lock file of its
// own, because saving a file atomically replaces it with a new one, whose lock would be new too.
// The lock file stays when released: removing it would let two processes lock two files.
class FileLock {
public:
    // nullptr with *result and *why saying why not.
    static std::unique_ptr<FileLock> Beside(const QString& path, LockResult* result, QString* why,
                                            LockWait wait = LockWait::No);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    const QString& lockFile() const { return lockFile_; }

private:
    FileLock(int fd, QString lockFile) : fd_(fd), lockFile_(std::move(lockFile)) {}
    int fd_;
    QString lockFile_;
};

}  // namespace zv::io

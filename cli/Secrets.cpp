/*
 * Reads secrets for the command line and keeps the log of written keys. ReadSecretLine opens a
 * file once, checks that descriptor with PrivateFileProblem, and only then reads it. TakeKey
 * chooses one key source and passes the chosen text through KeyRefusal before upper-casing it.
 * KeysOut::Open makes or checks the log before any device is touched. Append then rewrites the
 * whole log under a lock beside it, so separate runs can add their lines in turn.
 */
#include "cli/Secrets.h"

#include "io/AtomicSave.h"
#include "io/FileLock.h"
#include "io/ReadFile.h"
#include "io/SystemNames.h"
#include "ops/AuthEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zv::cli {

namespace {

// A key is 32 digits and a master secret a few dozen: a secret file is small.
constexpr qint64 kMaxSecretFileBytes = 4096;
// A line of 50 bytes a device: over a million devices.
constexpr qint64 kMaxKeysFileBytes = 64 * 1024 * 1024;

// Callers pass errno straight after the failed call, before another call can change it.
QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    // Takes ownership of the descriptor. A negative value, from a failed open, is kept but never
    // closed, and copying is deleted so the descriptor is closed only once.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What is wrong with an open file that is to hold a secret; empty when nothing is.
QString PrivateFileProblem(int fd, const QString& path) {
    // The checks run on the descriptor that is then read, not on the path.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return QStringLiteral("%1: %2").arg(path, SystemError(errno));
    }
    // Directories, FIFOs and device files are refused here, before any byte is read.
    if (!S_ISREG(info.st_mode)) {
        return QStringLiteral("%1 is not a regular file").arg(path);
    }
    // 077 tests every group and other bit. For example, 0644 & 077 = 044, which is refused and
    // shown as "0644", while 0600 & 077 = 0 passes.
    if ((info.st_mode & 077) != 0) {
        return QStringLiteral(
                   "%1 can be read or changed by other users (mode %2); make it the owner's only "
                   "with chmod 600 %1")
            .arg(path)
            .arg(info.st_mode & 0777, 4, 8, QLatin1Char('0'));
    }
    return {};
}

}  // namespace

std::optional<QString> ReadSecretLine(const QString& path, const QString& option, QString* error) {
    // Checked on the open file, so the file cannot be swapped between the check and the read.
    Descriptor fd(::open(io::SystemName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        *error = QStringLiteral("%1: cannot read %2: %3")
                     .arg(option, io::ShownName(path), SystemError(errno));
        return std::nullopt;
    }
    if (const QString problem = PrivateFileProblem(fd.get(), io::ShownName(path));
        !problem.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(option, problem);
        return std::nullopt;
    }
    // The buffer is one byte past the limit. A 4096-byte file stops at n == 0, while a longer one
    // fills 4097 bytes and is refused below without reading the rest.
    QByteArray bytes(kMaxSecretFileBytes + 1, '\0');
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = QStringLiteral("%1: cannot read %2: %3").arg(option, path, SystemError(errno));
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    bytes.truncate(got);
    if (got > kMaxSecretFileBytes) {
        *error = QStringLiteral("%1: %2 is too large for one line").arg(option, path);
        return std::nullopt;
    }
    // Only trailing blank lines are dropped. "KEY\n" becomes ["KEY", ""], then one line, and is
    // accepted. "\nKEY" or "A\nB" keeps two lines and is refused.
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
        lines.removeLast();
    }
    if (lines.size() != 1) {
        *error = QStringLiteral("%1: %2 must hold exactly one line").arg(option, path);
        return std::nullopt;
    }
    return lines.first().trimmed();
}

std::optional<QString> TakeKey(const KeyInputs& inputs, QString* error) {
    // Both sources given is refused before either one is read.
    if (inputs.keyOption && inputs.keyFile) {
        *error = QStringLiteral("--key and --key-file exclude each other");
        return std::nullopt;
    }
    QString key;
    QString from;
    if (inputs.keyFile) {
        const std::optional<QString> line =
            ReadSecretLine(*inputs.keyFile, QStringLiteral("--key-file"), error);
        if (!line) {
            return std::nullopt;
        }
        key = *line;
        from = QStringLiteral("the key in %1").arg(*inputs.keyFile);
    } else if (inputs.keyOption && *inputs.keyOption == QLatin1String("-")) {
        // An unset readLine is treated like standard input that has already ended.
        const std::optional<QString> line = inputs.readLine ? inputs.readLine() : std::nullopt;
        if (!line) {
            *error = QStringLiteral("--key -: standard input ended before a key line");
            return std::nullopt;
        }
        key = line->trimmed();
        from = QStringLiteral("the key read from standard input");
    } else if (inputs.keyOption) {
        key = *inputs.keyOption;
        from = QStringLiteral("--key");
    } else if (!inputs.keyVariable.isEmpty()) {
        key = inputs.keyVariable.trimmed();
        from = QStringLiteral("ZV3840_KEY");
    } else {
        *error = QStringLiteral(
            "needs a key: --key-file FILE (mode 600), --key - (one line on standard input), the "
            "ZV3840_KEY variable, or --key HEX32");
        return std::nullopt;
    }
    // The window's own refusals, without the key: it must not reach a log.
    if (const std::optional<QString> refusal = KeyRefusal(key)) {
        *error = QStringLiteral("%1: %2").arg(from, *refusal);
        return std::nullopt;
    }
    // Digits are upper-cased only after KeyRefusal has accepted the text.
    return key.toUpper();
}

std::unique_ptr<KeysOut> KeysOut::Open(const QString& path, QString* error) {
    Descriptor fd(::open(io::SystemName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    // Only a missing file leads to creation. Any other open failure, such as a permission error,
    // is reported below.
    if (fd.get() < 0 && errno == ENOENT) {
        // Made now, empty, so that a file that cannot be made stops the run before any device.
        if (const std::optional<QString> failed =
                io::SaveAtomically(path, QByteArray(), io::Access::Private)) {
            *error = QStringLiteral("--keys-out: cannot create %1: %2")
                         .arg(io::ShownName(path), *failed);
            return nullptr;
        }
        return std::unique_ptr<KeysOut>(new KeysOut(path));
    }
    if (fd.get() < 0) {
        *error = QStringLiteral("--keys-out: cannot open %1: %2")
                     .arg(io::ShownName(path), SystemError(errno));
        return nullptr;
    }
    // An existing log must pass the same owner-only check as a secret file.
    if (const QString problem = PrivateFileProblem(fd.get(), io::ShownName(path));
        !problem.isEmpty()) {
        *error = QStringLiteral("--keys-out: %1").arg(problem);
        return nullptr;
    }
    return std::unique_ptr<KeysOut>(new KeysOut(path));
}

bool KeysOut::Append(const QString& line, QString* error) {
    const QString shown = io::ShownName(path_);
    io::LockResult locked = io::LockResult::Failed;
    QString why;
    // LockWait::Yes waits for another holder of the lock instead of failing at once.
    const std::unique_ptr<io::FileLock> lock =
        io::FileLock::Beside(path_, &locked, &why, io::LockWait::Yes);
    if (lock == nullptr) {
        *error = QStringLiteral("cannot lock %1: %2").arg(shown, why);
        return false;
    }
    // Read again under the lock: another fixture may have added its lines meanwhile.
    const io::FileContents held = io::ReadRegularFile(path_, kMaxKeysFileBytes);
    // A log that has disappeared since Open counts as empty, so the line starts a new file.
    if (held.problem != io::FileContents::Problem::None &&
        held.problem != io::FileContents::Problem::Missing) {
        *error = QStringLiteral("cannot read %1 back: %2")
                     .arg(shown, held.reason.isEmpty() ? QStringLiteral("not a regular file of at "
                                                                        "most 64 MB")
                                                       : held.reason);
        return false;
    }
    QByteArray bytes = held.bytes;
    // A last line without a line end gets one, so the new line is not joined onto it. For example,
    // "A K" becomes "A K\n" followed by the new line.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        bytes += '\n';
    }
    bytes += (line + QLatin1Char('\n')).toUtf8();
    // The whole file is saved in one step while the lock is still held; the lock is released when
    // the function returns.
    if (const std::optional<QString> failed =
            io::SaveAtomically(path_, bytes, io::Access::Private)) {
        *error = QStringLiteral("cannot save %1: %2").arg(shown, *failed);
        return false;
    }
    return true;
}

}  // namespace zv::cli

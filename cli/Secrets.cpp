#include "cli/Secrets.h"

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

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// What is wrong with an open file that is to hold a secret; empty when nothing is.
QString PrivateFileProblem(int fd, const QString& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return QStringLiteral("%1: %2").arg(path, SystemError(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return QStringLiteral("%1 is not a regular file").arg(path);
    }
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
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        *error = QStringLiteral("%1: cannot read %2: %3").arg(option, path, SystemError(errno));
        return std::nullopt;
    }
    if (const QString problem = PrivateFileProblem(fd.get(), path); !problem.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(option, problem);
        return std::nullopt;
    }
    QByteArray bytes(kMaxSecretFileBytes + 1, '\0');
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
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
    if (key.size() != 32) {
        *error = QStringLiteral("%1: %2").arg(from, KeyLengthMessage());
        return std::nullopt;
    }
    if (!IsKeyText(key)) {
        *error = QStringLiteral("%1: %2").arg(from, KeyDigitsMessage());
        return std::nullopt;
    }
    return key.toUpper();
}

std::unique_ptr<KeysOut> KeysOut::Open(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL first, to know whether the file is new: a new one's folder entry is synced too.
    bool created = true;
    int raw = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw < 0 && errno == EEXIST) {
        created = false;
        raw = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    }
    Descriptor fd(raw);
    if (fd.get() < 0) {
        *error = QStringLiteral("--keys-out: cannot open %1: %2").arg(path, SystemError(errno));
        return nullptr;
    }
    if (const QString problem = PrivateFileProblem(fd.get(), path); !problem.isEmpty()) {
        *error = QStringLiteral("--keys-out: %1").arg(problem);
        return nullptr;
    }
    if (created) {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
            *error = QStringLiteral("--keys-out: cannot sync the folder of %1: %2")
                         .arg(path, SystemError(errno));
            return nullptr;
        }
    }
    return std::unique_ptr<KeysOut>(new KeysOut(fd.release(), path));
}

KeysOut::~KeysOut() {
    ::close(fd_);
}

bool KeysOut::Append(const QString& line, QString* error) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    ssize_t written = -1;
    do {
        written = ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        *error = QStringLiteral("cannot write to %1: %2").arg(path_, SystemError(errno));
        return false;
    }
    if (written != bytes.size()) {
        // One write per line keeps lines whole in an append log; a part is not retried.
        *error = QStringLiteral("only %1 of %2 bytes of the line reached %3")
                     .arg(written)
                     .arg(bytes.size())
                     .arg(path_);
        return false;
    }
    if (::fsync(fd_) != 0) {
        *error = QStringLiteral("cannot sync %1 to disk: %2").arg(path_, SystemError(errno));
        return false;
    }
    return true;
}

}  // namespace zv::cli

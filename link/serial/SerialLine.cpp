/*
 * Opens the system's serial ports through QtSerialPort and wraps each one in a SerialLine whose
 * failures all surface as AdapterError. SystemSerialPorts::Open turns a name into a device path,
 * opens it, sets 9600 baud 8N1 without flow control, asks for low-latency mode, and hands the port
 * to QtSerialLine. When opening fails, OpenFailure turns Qt's error into a sentence, and for a
 * permission error it uses AccessOf to look at the file's owner group and the user's groups. Each
 * QtSerialLine call first clears the port's error, so a stale error is never read as this call's.
 * Failures go through FailOr, which reports a port that has gone in place of whatever the call
 * itself saw.
 */
#include "link/serial/SerialLine.h"

#include "link/Adapter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace zv::serial {

namespace {

Q_LOGGING_CATEGORY(lcLine, "zv3840.serial.line", QtInfoMsg)

// Handing 8 characters to the driver takes well under a millisecond; this only bounds a port
// whose driver stops taking data.
constexpr int kWriteTimeoutMs = 1000;

// Gives QSerialPortInfo's location when Qt knows the port. On Unix a bare name such as ttyUSB0
// becomes /dev/ttyUSB0, and any other name is kept as it is. Exists, Open and Gone all resolve
// names through this function, so they agree on which file a name means.
QString Location(const QString& name) {
    const QSerialPortInfo info(name);
    if (!info.isNull()) {
        return info.systemLocation();
    }
#ifdef Q_OS_UNIX
    if (!name.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("/dev/") + name;
    }
#endif
    return name;
}

class QtSerialLine final : public SerialLine {
public:
    // location_ is computed from name_. This works because name_ is declared before location_, so
    // it is initialized first.
    QtSerialLine(std::unique_ptr<QSerialPort> port, QString name)
        : port_(std::move(port)), name_(std::move(name)), location_(Location(name_)) {}

    QString portName() const override { return name_; }

    void SetBaudRate(int baud) override {
        port_->clearError();
        if (!port_->setBaudRate(baud)) {
            FailOr(QStringLiteral("cannot set %1 baud (%2)").arg(baud).arg(port_->errorString()));
        }
    }

    // write() only queues the bytes in Qt's buffer. The loop then waits until the buffer has
    // drained, and a single deadline bounds all the waits together rather than each one.
    void Write(const QByteArray& bytes) override {
        port_->clearError();
        if (port_->write(bytes) != bytes.size()) {
            FailOr(QStringLiteral("cannot send (%1)").arg(port_->errorString()));
        }
        const QDeadlineTimer deadline(kWriteTimeoutMs);
        while (port_->bytesToWrite() > 0) {
            if (!port_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
                // A timed-out wait is not a failure by itself. The error is cleared and the
                // deadline check below decides whether to give up.
                if (port_->error() != QSerialPort::TimeoutError) {
                    FailOr(QStringLiteral("cannot send (%1)").arg(port_->errorString()));
                }
                port_->clearError();
            }
            if (port_->bytesToWrite() > 0 && deadline.hasExpired()) {
                FailOr(QStringLiteral("characters not sent within %1 ms").arg(kWriteTimeoutMs));
            }
        }
    }

    // Each read asks only for the bytes still missing, so nothing beyond count is consumed. For
    // example, with count 8 and 3 bytes already read, the next read asks for 5; any later
    // characters stay for DiscardInput.
    QByteArray Read(int count, int timeoutMs) override {
        port_->clearError();
        QByteArray data;
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            data += port_->read(count - data.size());
            if (data.size() >= count) {
                return data;
            }
            // The check comes after a read, so bytes that were already buffered are still returned
            // when the deadline has passed, including when timeoutMs is 0.
            if (deadline.hasExpired()) {
                FailOr(QStringLiteral("no echo within %1 ms (%2 of %3 characters came back)")
                           .arg(timeoutMs)
                           .arg(data.size())
                           .arg(count));
            }
            if (!port_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                if (port_->error() != QSerialPort::TimeoutError &&
                    port_->error() != QSerialPort::NoError) {
                    FailOr(QStringLiteral("cannot receive (%1)").arg(port_->errorString()));
                }
                port_->clearError();
                // A hung-up line also ends the wait early: tell it from a silent one.
                if (Gone()) {
                    // Gone has just been checked, so Fail is called directly instead of going
                    // through FailOr.
                    Fail(QStringLiteral("the port has gone"));
                }
            }
        }
    }

    // clear() drops what the driver holds, and readAll() drops what Qt has already buffered. Both
    // are needed to empty the input.
    void DiscardInput() override {
        port_->clearError();
        port_->clear(QSerialPort::Input);
        port_->readAll();
    }

    void SetRts(bool asserted) override {
        port_->clearError();
        if (!port_->setRequestToSend(asserted)) {
            Fail(QStringLiteral("the RTS line cannot be set (%1)").arg(port_->errorString()));
        }
    }

    void SetDtr(bool asserted) override {
        port_->clearError();
        if (!port_->setDataTerminalReady(asserted)) {
            Fail(QStringLiteral("the DTR line cannot be set (%1)").arg(port_->errorString()));
        }
    }

    // The port counts as gone when it is closed, when Qt reports a resource error, or when its
    // device file no longer exists.
    bool Gone() const override {
        if (!port_->isOpen() || port_->error() == QSerialPort::ResourceError ||
            !QFileInfo::exists(location_)) {
            return true;
        }
#ifdef Q_OS_UNIX
        // An unplugged adapter or a closed pseudo-terminal master leaves the descriptor hung up.
        pollfd fd{static_cast<int>(port_->handle()), 0, 0};
        // With no events requested and a zero timeout, poll returns at once and reports only
        // hang-up, error or invalid-descriptor conditions, never readiness.
        if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return true;
        }
#endif
        return false;
    }

private:
    [[noreturn]] void Fail(const QString& fault) const {
        throw AdapterError(QStringLiteral("Serial port %1: %2").arg(name_, fault).toStdString());
    }

    // A failure on a port that has gone is reported as such, whatever the call saw.
    [[noreturn]] void FailOr(const QString& fault) const {
        if (Gone()) {
            Fail(QStringLiteral("the port has gone"));
        }
        Fail(fault);
    }

    std::unique_ptr<QSerialPort> port_;
    QString name_;
    QString location_;
};

}  // namespace

// denied is set only when access() fails with EACCES, so a missing file or any other errno is not
// reported as a permission problem.
PortAccess AccessOf(const QString& location) {
    PortAccess access;
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(location);
    access.denied = ::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES;
    const passwd* user = ::getpwuid(::geteuid());
    gid_t primary = static_cast<gid_t>(-1);
    if (user != nullptr) {
        access.user = QString::fromLocal8Bit(user->pw_name);
        primary = user->pw_gid;
    }
    struct stat file {};
    if (::stat(path.constData(), &file) != 0) {
        return access;
    }
    const group* owner = ::getgrgid(file.st_gid);
    if (owner == nullptr || file.st_gid == 0) {
        return access;  // no name to give, and joining root's group is no advice
    }
    access.group = QString::fromLocal8Bit(owner->gr_name);
    // groupListed comes from the user's primary group and the group database's member list, not
    // from the running process's groups. It can therefore be true while this session still lacks
    // the group, which is the case OpenFailure's "log out and back in" advice covers.
    access.groupListed = file.st_gid == primary;
    for (char** member = owner->gr_mem; member != nullptr && *member != nullptr; ++member) {
        access.groupListed = access.groupListed || QString::fromLocal8Bit(*member) == access.user;
    }
#else
    Q_UNUSED(location);
#endif
    return access;
}

// Only a permission error gets a detailed reason; a missing port gets a fixed text, and any other
// error returns Qt's text unchanged. If the permission error came although access() allowed
// reading and writing, the cause is treated as busy. When the owner group is unknown, the advice
// falls back to the dialout group.
QString OpenFailure(QSerialPort::SerialPortError error, const QString& errorText,
                    const QString& location, const PortAccess& access) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral("no such port");
        case QSerialPort::PermissionError:
            break;
        default:
            return errorText;
    }
    if (!access.denied) {
        return QStringLiteral("busy or not permitted (%1)").arg(errorText);
    }
    const QString group = access.group.isEmpty() ? QStringLiteral("dialout") : access.group;
    const QString user = access.user.isEmpty() ? QStringLiteral("$USER") : access.user;
    if (access.group.isEmpty()) {
        return QStringLiteral(
                   "permission denied. On Debian the serial ports belong to the dialout group: "
                   "add yourself with \"sudo adduser %1 dialout\", then log out and back in.")
            .arg(user);
    }
    if (access.groupListed) {
        // Group membership is fixed at login: the user joined after this session began.
        return QStringLiteral(
                   "permission denied. %1 belongs to the %2 group, which you joined after this "
                   "session started: log out and back in.")
            .arg(location, group);
    }
    return QStringLiteral(
               "permission denied. %1 belongs to the %2 group: add yourself with "
               "\"sudo adduser %3 %2\", then log out and back in.")
        .arg(location, group, user);
}

// Reads the driver's serial settings and sets the low-latency flag only when it is clear. When the
// flag is already set it returns true without writing. A pseudo-terminal rejects TIOCGSERIAL, so
// it returns false there.
bool RequestLowLatency(int fd) {
#ifdef Q_OS_LINUX
    serial_struct settings{};
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0) {
        return false;
    }
    if ((settings.flags & ASYNC_LOW_LATENCY) != 0) {
        return true;
    }
    settings.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &settings) == 0;
#else
    (void)fd;
    return false;
#endif
}

bool SystemSerialPorts::Exists(const QString& name) {
    // An empty name is never reported as existing, whatever Location would make of it.
    return !name.isEmpty() && QFileInfo::exists(Location(name));
}

std::unique_ptr<SerialLine> SystemSerialPorts::Open(const QString& name, QString* why) {
    auto port = std::make_unique<QSerialPort>();
    const QString location = Location(name);
    port->setPortName(location);
    if (!port->open(QIODevice::ReadWrite)) {
        *why = OpenFailure(
            port->error(), port->errorString(), location,
            port->error() == QSerialPort::PermissionError ? AccessOf(location) : PortAccess{});
        return nullptr;
    }
    // The && chain stops at the first setter that fails, so errorString() describes that setter.
    // The returned unique_ptr then closes the port. 9600 is only a starting rate, since the
    // adapter sets the rate it needs before each round trip.
    const bool framed = port->setBaudRate(9600) && port->setDataBits(QSerialPort::Data8) &&
                        port->setParity(QSerialPort::NoParity) &&
                        port->setStopBits(QSerialPort::OneStop) &&
                        port->setFlowControl(QSerialPort::NoFlowControl);
    if (!framed) {
        *why = QStringLiteral("cannot set 8N1 without flow control (%1)").arg(port->errorString());
        return nullptr;
    }
#ifdef Q_OS_UNIX
    // A port without low-latency mode still works. It is only logged at debug level, because
    // answers may then wait for the driver's latency timer.
    if (!RequestLowLatency(static_cast<int>(port->handle()))) {
        qCDebug(lcLine) << name
                        << "has no low-latency mode; answers may wait for the latency timer";
    }
#endif
    return std::make_unique<QtSerialLine>(std::move(port), name);
}

}  // namespace zv::serial

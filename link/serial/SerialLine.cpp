#include "link/serial/SerialLine.h"

#include "io/FileLock.h"
#include "io/SystemNames.h"
#include "link/Adapter.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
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

// Holds the port against every other program for as long as it lives: an advisory lock on the
// device itself (not its name), taken on a descriptor of its own before the port is opened and
// configured, so that a second program reaching the same device by another name
// (/dev/serial/by-id/...) is refused before it can change a setting.
class PortGuard {
public:
    // nullptr with *why saying why the port cannot be had.
    static std::unique_ptr<PortGuard> Take(const QString& location, QString* why) {
#ifdef Q_OS_UNIX
        const int fd = ::open(io::SystemName(location).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Opening the port itself says it better (no such port, permissions).
            return std::make_unique<PortGuard>(-1);
        }
        QString reason;
        if (io::LockDescriptor(fd, &reason) == io::LockResult::Busy) {
            ::close(fd);
            *why = QStringLiteral("busy or not permitted (in use by another program)");
            return nullptr;
        }
        return std::make_unique<PortGuard>(fd);
#else
        (void)location;
        (void)why;
        return std::make_unique<PortGuard>(-1);
#endif
    }
    explicit PortGuard(int fd) : fd_(fd) {}
    ~PortGuard() {
#ifdef Q_OS_UNIX
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }
    PortGuard(const PortGuard&) = delete;
    PortGuard& operator=(const PortGuard&) = delete;

private:
    int fd_;
};

class QtSerialLine final : public SerialLine {
public:
    QtSerialLine(std::unique_ptr<PortGuard> guard, std::unique_ptr<QSerialPort> port, QString name)
        : guard_(std::move(guard)),
          port_(std::move(port)),
          name_(std::move(name)),
          location_(Location(name_)) {}

    QString portName() const override { return name_; }

    void SetBaudRate(int baud) override {
        port_->clearError();
        if (!port_->setBaudRate(baud)) {
            FailOr(QStringLiteral("cannot set %1 baud (%2)").arg(baud).arg(port_->errorString()));
        }
    }

    void Write(const QByteArray& bytes) override {
        port_->clearError();
        if (port_->write(bytes) != bytes.size()) {
            FailOr(QStringLiteral("cannot send (%1)").arg(port_->errorString()));
        }
        const QDeadlineTimer deadline(kWriteTimeoutMs);
        while (port_->bytesToWrite() > 0) {
            if (!port_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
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

    QByteArray Read(int count, int timeoutMs) override {
        port_->clearError();
        QByteArray data;
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            data += port_->read(count - data.size());
            if (data.size() >= count) {
                return data;
            }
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
                    Fail(QStringLiteral("the port has gone"));
                }
            }
        }
    }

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

    bool Gone() const override {
        if (!port_->isOpen() || port_->error() == QSerialPort::ResourceError ||
            !QFileInfo::exists(location_)) {
            return true;
        }
#ifdef Q_OS_UNIX
        // An unplugged adapter or a closed pseudo-terminal master leaves the descriptor hung up.
        pollfd fd{static_cast<int>(port_->handle()), 0, 0};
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

    std::unique_ptr<PortGuard> guard_;  // released after the port is closed
    std::unique_ptr<QSerialPort> port_;
    QString name_;
    QString location_;
};

QString OpenFailure(const QSerialPort& port) {
    switch (port.error()) {
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral("no such port");
        case QSerialPort::PermissionError:
            return QStringLiteral("busy or not permitted (%1)").arg(port.errorString());
        default:
            return port.errorString();
    }
}

}  // namespace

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
    return !name.isEmpty() && QFileInfo::exists(Location(name));
}

std::unique_ptr<SerialLine> SystemSerialPorts::Open(const QString& name, QString* why) {
    std::unique_ptr<PortGuard> guard = PortGuard::Take(Location(name), why);
    if (guard == nullptr) {
        return nullptr;
    }
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(Location(name));
    if (!port->open(QIODevice::ReadWrite)) {
        *why = OpenFailure(*port);
        return nullptr;
    }
    const bool framed = port->setBaudRate(9600) && port->setDataBits(QSerialPort::Data8) &&
                        port->setParity(QSerialPort::NoParity) &&
                        port->setStopBits(QSerialPort::OneStop) &&
                        port->setFlowControl(QSerialPort::NoFlowControl);
    if (!framed) {
        *why = QStringLiteral("cannot set 8N1 without flow control (%1)").arg(port->errorString());
        return nullptr;
    }
#ifdef Q_OS_UNIX
    if (!RequestLowLatency(static_cast<int>(port->handle()))) {
        qCDebug(lcLine) << name
                        << "has no low-latency mode; answers may wait for the latency timer";
    }
#endif
    return std::make_unique<QtSerialLine>(std::move(guard), std::move(port), name);
}

}  // namespace zv::serial

/*
 * Wraps a POSIX pseudo-terminal pair. Open creates and unlocks the master, opens the slave by its
 * name, and sets the slave raw at 9600 baud. On any failure the unique_ptr drops the partly built
 * object, whose destructor closes what was opened. BaudRate maps the slave's speed code back to
 * bits per second, ReadSome polls and then reads the master, and WriteAll loops until every byte
 * is out.
 */
#include "tools/PseudoTerminal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace zv::tools {

namespace {

QString SystemError(const char* what) {
    // Must be called right after the failing call, before anything else can change errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

struct Speed {
    speed_t code;
    int baud;
};
// Only these rates are known; any other speed code reads as 0.
constexpr Speed kSpeeds[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
    {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::Open(QString* error) {
    std::unique_ptr<PseudoTerminal> pty(new PseudoTerminal);
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps it out of child processes.
    pty->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->master_ < 0) {
        *error = SystemError("posix_openpt");
        return nullptr;
    }
    if (grantpt(pty->master_) != 0 || unlockpt(pty->master_) != 0) {
        *error = SystemError("grantpt/unlockpt");
        return nullptr;
    }
    char name[256] = {};
    if (ptsname_r(pty->master_, name, sizeof name) != 0) {
        *error = SystemError("ptsname");
        return nullptr;
    }
    pty->slavePath_ = QString::fromLocal8Bit(name);
    pty->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->slave_ < 0) {
        *error = SystemError("open slave");
        return nullptr;
    }
    // Raw from the start: no echo by the line discipline, no character translation.
    termios tio{};
    if (tcgetattr(pty->slave_, &tio) != 0) {
        *error = SystemError("tcgetattr");
        return nullptr;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(pty->slave_, TCSANOW, &tio) != 0) {
        *error = SystemError("tcsetattr");
        return nullptr;
    }
    return pty;
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

void PseudoTerminal::Close() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

int PseudoTerminal::BaudRate() const {
    // On Linux the master reports the termios of the slave, where the port's user set it.
    termios tio{};
    if (master_ < 0 || tcgetattr(master_, &tio) != 0) {
        return 0;
    }
    const speed_t code = cfgetospeed(&tio);
    for (const Speed& s : kSpeeds) {
        if (s.code == code) {
            return s.baud;
        }
    }
    return 0;
}

QByteArray PseudoTerminal::ReadSome(int timeoutMs, int maxBytes, bool* hungUp) {
    *hungUp = false;
    if (master_ < 0) {
        *hungUp = true;
        return {};
    }
    pollfd fd{master_, POLLIN, 0};
    int ready = 0;
    do {
        // A poll cut short by a signal is retried; a timeout or a poll error returns empty, with
        // hungUp left false.
        ready = ::poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return {};
    }
    QByteArray data(maxBytes, '\0');
    ssize_t n = 0;
    do {
        n = ::read(master_, data.data(), static_cast<size_t>(maxBytes));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        *hungUp = (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || n == 0 || errno == EIO;
        return {};
    }
    data.truncate(static_cast<qsizetype>(n));
    return data;
}

bool PseudoTerminal::WriteAll(const QByteArray& bytes) {
    qsizetype done = 0;
    // write may take only part of the bytes, so done advances by each partial write; a return of
    // 0, or an error other than EINTR, gives false.
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace zv::tools

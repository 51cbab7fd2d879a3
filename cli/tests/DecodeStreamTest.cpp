// `zv3840 decode` streams: the built program reads a trace from a pipe frame by frame, so a trace
// sixteen times as long decodes in the same memory (measured as the kernel counts the child's
// peak resident size, never by time).
#include "testing/PrintTo.h"
#include "testing/TraceCopies.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace zv::cli {
namespace {

struct Decoded {
    int status = -1;
    qint64 lines = 0;
    long peakKiB = 0;
};

// The trace of a few commands on three simulated devices, as the program writes it.
QByteArray RecordedTrace(const QString& dir) {
    const QString path = dir + QStringLiteral("/base.trace");
    QProcess program;
    program.start(
        QStringLiteral(ZV_CLI),
        {QStringLiteral("--adapter"), QStringLiteral("sim"), QStringLiteral("--sim-devices"),
         QStringLiteral("3"), QStringLiteral("--trace"), path, QStringLiteral("search")});
    EXPECT_TRUE(program.waitForFinished(60000));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Runs `zv3840 decode -` with `copies` copies of the trace written to its standard input as it
// reads, and counts the lines it prints.
Decoded DecodeThroughPipe(const QByteArray& trace, qint64 copies) {
    const zv::testing::TraceCopies made(trace);
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const std::string program = ZV_CLI;
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("decode"),
                          const_cast<char*>("-"), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    Decoded decoded;
    QByteArray pending;
    qint64 next = 0;
    bool writing = true;
    char buffer[65536];
    for (;;) {
        if (writing && pending.isEmpty()) {
            if (next < copies) {
                for (int i = 0; i < 64 && next < copies; ++i) {
                    pending += made.Copy(next++);
                }
            } else {
                close(in[1]);
                writing = false;
            }
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {writing ? in[1] : -1, POLLOUT, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (writing && (fds[1].revents & (POLLOUT | POLLERR)) != 0) {
            const ssize_t n =
                write(in[1], pending.constData(), static_cast<size_t>(pending.size()));
            if (n > 0) {
                pending.remove(0, n);
            } else if (n < 0 && errno != EAGAIN) {
                close(in[1]);
                writing = false;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            decoded.lines += std::count(buffer, buffer + n, '\n');
        }
    }
    close(out[0]);
    if (writing) {
        close(in[1]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        decoded.status = WEXITSTATUS(status);
    }
    decoded.peakKiB = usage.ru_maxrss;
    return decoded;
}

TEST(DecodeStream, ATraceSixteenTimesAsLongDecodesInTheSameMemory) {
    QTemporaryDir dir;
    const QByteArray trace = RecordedTrace(dir.path());
    ASSERT_FALSE(trace.isEmpty());
    const Decoded one = DecodeThroughPipe(trace, 1);
    ASSERT_EQ(one.status, 0);
    ASSERT_GT(one.lines, 0);

    // About 4 MB and 64 MB of trace text.
    const qint64 small = 4 * 1024 * 1024 / trace.size() + 1;
    const Decoded shorter = DecodeThroughPipe(trace, small);
    const Decoded longer = DecodeThroughPipe(trace, 16 * small);
    ASSERT_EQ(shorter.status, 0);
    ASSERT_EQ(longer.status, 0);
    EXPECT_EQ(shorter.lines, one.lines * small);
    EXPECT_EQ(longer.lines, one.lines * 16 * small);
    // Held whole, the longer trace alone would take 60 MB more; streamed, a block and a frame.
    EXPECT_LT(longer.peakKiB - shorter.peakKiB, 8 * 1024)
        << shorter.peakKiB << " KiB, then " << longer.peakKiB << " KiB";
}

}  // namespace
}  // namespace zv::cli

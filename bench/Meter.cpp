#include "bench/Meter.h"

#include <QFile>

#include <ctime>

namespace zv::bench {

namespace {
double Seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

double WallSeconds() {
    return Seconds(CLOCK_MONOTONIC);
}

double CpuSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

Span Measure(const CountingClock& clock, const std::function<void()>& action) {
    const double waits0 = clock.requested();
    const double cpu0 = CpuSeconds();
    const double wall0 = WallSeconds();
    action();
    Span span;
    span.wall = WallSeconds() - wall0;
    span.cpu = CpuSeconds() - cpu0;
    span.waits = clock.requested() - waits0;
    return span;
}

double ResidentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1.0;
    }
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("VmRSS:")) {
            // "VmRSS:	   51234 kB"
            const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
            bool ok = false;
            const double kb = parts.value(0).toDouble(&ok);
            return ok ? kb / 1024.0 : -1.0;
        }
    }
    return -1.0;
}

}  // namespace zv::bench

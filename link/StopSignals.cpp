#include "link/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zv::stop {

namespace {

// How many pulses are on (one bus each), or kEnding once a signal is ending the program. Moved
// only by compare-and-swap, so a signal on another thread and a pulse never both go ahead.
constexpr int kIdle = 0;
constexpr int kEnding = -1;
std::atomic<int> pulseState{kIdle};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t deferred = 0;  // the signal that ends the program after the pulse
int notifier[2] = {-1, -1};
bool installed = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void EndNow(int signal) {
    // The default action, so that whoever started the program sees the signal as the cause.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void OnSignal(int signal) {
    const int saved = errno;
    if (requested == 0) {
        requested = signal;
        if (notifier[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(notifier[1], &byte, 1);
        }
        errno = saved;
        return;
    }
    // Set before the swap: a pulse that ends meanwhile finds it at LeavePulse.
    deferred = signal;
    int idle = kIdle;
    if (pulseState.compare_exchange_strong(idle, kEnding)) {
        EndNow(signal);
    }
    errno = saved;
}

}  // namespace

bool InstallHandlers(QString* error) {
    if (installed) {
        return true;
    }
    if (::pipe2(notifier, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    for (const int signal : kSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : kSignals) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESTART;
        if (::sigaction(signal, &action, nullptr) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    installed = true;
    return true;
}

const volatile std::sig_atomic_t* Requested() {
    return &requested;
}

int NotifierFd() {
    return notifier[0];
}

bool EnterPulse() {
    int on = pulseState.load();
    while (on != kEnding) {
        if (pulseState.compare_exchange_weak(on, on + 1)) {
            return true;
        }
    }
    return false;
}

bool EndPending() {
    return deferred != 0;
}

void LeavePulse() {
    int on = pulseState.load();
    while (on > 0 && !pulseState.compare_exchange_weak(on, on - 1)) {
    }
    if (deferred != 0) {
        int idle = kIdle;
        if (pulseState.compare_exchange_strong(idle, kEnding)) {
            EndNow(deferred);
        }
    }
}

}  // namespace zv::stop

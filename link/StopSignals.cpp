#include "link/StopSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zv::stop {

namespace {

// How many pulses are on (one bus each), or kEnding once a signal is ending the program. Moved
// only by compare-and-swap, so the ending and a pulse never both go ahead.
constexpr int kIdle = 0;
constexpr int kEnding = -1;
std::atomic<int> pulseState{kIdle};

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t deferred = 0;  // the signal that is to end the program
int notifier[2] = {-1, -1};               // the first signal, for the program's event loop
int ending[2] = {-1, -1};                 // further signals, for the ending thread
bool installed = false;

// Said before a further signal ends the program; the mutex also keeps an object from going while
// it speaks.
std::mutex wordsMutex;
std::vector<const FinalWords*> words;
constexpr double kFinalSeconds = 0.5;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void EndNow(int signal) {
    {
        const std::lock_guard lock(wordsMutex);
        const auto start = std::chrono::steady_clock::now();
        for (const FinalWords* w : words) {
            const double spent =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            w->Say(std::max(0.0, kFinalSeconds - spent));
        }
    }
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

// True when no pulse is on: from now on none starts, and the program is to end.
bool DecideToEnd() {
    int idle = kIdle;
    return pulseState.compare_exchange_strong(idle, kEnding);
}

void OnSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    if (requested == 0) {
        requested = signal;
        [[maybe_unused]] const ssize_t n = ::write(notifier[1], &byte, 1);
    } else {
        // Set before the decision: a pulse that is on finds it at LeavePulse.
        deferred = signal;
        if (DecideToEnd()) {
            [[maybe_unused]] const ssize_t n = ::write(ending[1], &byte, 1);
        }
    }
    errno = saved;
}

void EndingThread() {
    // The signals go to the program's threads; this one only ends the program.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(ending[0], &byte, 1);
        if (n == 1) {
            EndNow(deferred);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

QString Reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

FinalWords::FinalWords(std::function<void(double seconds)> say) : say_(std::move(say)) {
    const std::lock_guard lock(wordsMutex);
    words.push_back(this);
}

FinalWords::~FinalWords() {
    const std::lock_guard lock(wordsMutex);
    words.erase(std::remove(words.begin(), words.end(), this), words.end());
}

bool InstallHandlers(QString* error) {
    if (installed) {
        return true;
    }
    if (::pipe2(notifier, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(ending, O_CLOEXEC) != 0) {
        *error = Reason();
        return false;
    }
    // Never blocks the handler (it writes one byte, once).
    ::fcntl(ending[1], F_SETFL, ::fcntl(ending[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(EndingThread).detach();
    } catch (const std::system_error& e) {
        *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    for (const int signal : kSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0) {
            *error = Reason();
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
            *error = Reason();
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

void LeavePulse() {
    int on = pulseState.load();
    while (on > 0 && !pulseState.compare_exchange_weak(on, on - 1)) {
    }
    if (deferred != 0 && DecideToEnd()) {
        EndNow(deferred);
    }
}

}  // namespace zv::stop

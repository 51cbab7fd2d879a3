/*
 * Queues bus events on the bus thread and writes them as text lines on a writer thread of its own.
 * OnBusEvent appends under the mutex and wakes the writer. The writer takes the whole queue,
 * formats and writes it without the lock, then signals written_ so that Flush and FlushWithin can
 * return. Stop keeps only the first reason, and Report passes it on once, on the bus thread.
 */
#include "link/Trace.h"

#include <QDir>
#include <QFileDevice>
#include <QIODevice>

#include <chrono>
#include <csignal>

#include <pthread.h>

namespace zv {

Trace::Trace(QIODevice* out, std::size_t maxWaiting) : out_(out), maxWaiting_(maxWaiting) {
    const auto* file = qobject_cast<const QFileDevice*>(out_);
    name_ = file != nullptr ? QDir::toNativeSeparators(file->fileName()) : QString();
    writer_ = std::thread([this] { Write(); });
    // Registered after the writer thread is running, so a call from the ending thread only ever
    // waits on a live writer.
    finalWords_.emplace([this](double seconds) { FlushWithin(seconds); });
}

Trace::~Trace() {
    // Unregistered before the writer ends, so the ending thread cannot flush a trace that is being
    // torn down.
    finalWords_.reset();
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    // ending_ is set under the mutex before the wake, so the writer cannot miss it between its
    // check and its wait.
    wake_.notify_one();
    writer_.join();
}

void Trace::OnBusEvent(const BusEvent& event) {
    if (failed_.load()) {
        Report();
        return;
    }
    if (event.op == BusOp::Error) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        // At the limit, this event is dropped and the trace stops, with the mutex held as Stop
        // needs.
        if (waiting_.size() >= maxWaiting_) {
            Stop(QStringLiteral("it cannot keep up with the bus (%1 lines waiting)")
                     .arg(waiting_.size()));
        } else {
            waiting_.push_back(event);
        }
    }
    wake_.notify_one();
    // Checked again because the limit above may have stopped the trace during this very call.
    if (failed_.load()) {
        Report();
    }
}

void Trace::Stop(const QString& reason) {
    if (!failed_.load()) {
        failure_ = reason;
        failed_.store(true);
    }
}

void Trace::Report() {
    if (reported_) {
        return;
    }
    QString reason;
    {
        const std::lock_guard lock(mutex_);
        reason = failure_;
    }
    reported_ = true;
    const QString message =
        QStringLiteral(
            "The trace%1 could not be written: %2. Tracing has stopped; the log ends "
            "before this point.")
            .arg(name_.isEmpty() ? QString() : QStringLiteral(" file ") + name_, reason);
    if (onFailure_) {
        onFailure_(message);
    }
}

void Trace::Flush() {
    {
        std::unique_lock lock(mutex_);
        // The queue is swapped out before a write, so an empty queue alone does not mean the lines
        // are on the device; writing_ must be false too.
        written_.wait(lock, [this] { return waiting_.empty() && !writing_; });
    }
    if (failed_.load()) {
        Report();
    }
}

bool Trace::FlushWithin(double seconds) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return waiting_.empty() && !writing_; });
}

void Trace::Write() {
    // A pipe whose reader has gone fails the write (EPIPE) instead of ending the program, which
    // could happen while the programming voltage is on.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::vector<BusEvent> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        // While events remain, the writer keeps writing even after ending_ is set, so the join in
        // the destructor writes everything queued.
        wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            return;  // ending, and all is written
        }
        // The swap hands the writer the whole queue and gives back the cleared batch vector for
        // new events, so both buffers are reused.
        batch.swap(waiting_);
        writing_ = true;
        lock.unlock();

        QByteArray text;
        for (const BusEvent& event : batch) {
            text += BusEventLine(event).toUtf8();
            text += '\n';
        }
        batch.clear();
        const qint64 written = out_->write(text);
        QString reason;
        if (written != text.size()) {
            // A short write keeps no reason; name the likely one.
            reason =
                written < 0
                    ? out_->errorString()
                    : QStringLiteral("only part of a line could be written (is the disk full?)");
        }

        lock.lock();
        writing_ = false;
        if (!reason.isEmpty()) {
            // Nothing after a line that did not fit: the log ends there.
            Stop(reason);
            waiting_.clear();
        }
        // notify_all, because Flush and FlushWithin may wait on different threads at once.
        written_.notify_all();
    }
}

}  // namespace zv

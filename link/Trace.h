#pragma once

#include "link/BusEvent.h"
#include "link/StopSignals.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QIODevice;

namespace zv {

// The protocol log: one line per adapter operation and per wait,
// "<ms since the adapter was opened, 3 decimals> <OP>[ <ARG>]", e.g. "70.512 W CC".
// OP is RESET, W, R (two upper-case hex digits), WBIT, RBIT (0/1), SWITCH (1/0) or WAIT
// (seconds requested, 3 decimals). An adapter failure is not part of the format and gets no
// line.
//
// The bus never waits for the log: events are queued in memory and a writer thread of the
// trace's own writes them, so a slow disk, a pipe read slowly or a network file system cannot
// hold a bus step (nor the programming pulse) open. The device is used by that thread only, from
// construction to destruction; it is not owned and must outlive the trace.
//
// A line that cannot be written whole (disk full) stops the trace: the log then ends cleanly
// before that operation instead of losing lines here and there. So does a log that falls more
// than kMaxWaiting events behind the bus. The failure handler hears of it once, on the bus's
// thread, at the next bus event or Flush(); it must not block (report later).
class Trace final : public BusListener {
public:
    using FailureHandler = std::function<void(const QString& message)>;
    static constexpr std::size_t kMaxWaiting = 250'000;  // about 14 MB of events

    // maxWaiting: how far the log may fall behind before it stops.
    explicit Trace(QIODevice* out, std::size_t maxWaiting = kMaxWaiting);
    // Writes what is queued, then ends the writer.
    ~Trace() override;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void SetFailureHandler(FailureHandler handler) { onFailure_ = std::move(handler); }
    bool failed() const { return failed_.load(); }

    void OnBusEvent(const BusEvent& event) override;
    // Returns once every event so far is written (or the trace has stopped), and reports a
    // failure not reported yet. For the end of a run and for readers of the file.
    void Flush();
    // The same, but gives up after the given seconds; false when lines were still waiting.
    bool FlushWithin(double seconds);

private:
    void Write();
    void Stop(const QString& reason);  // with the mutex held
    void Report();

    QIODevice* out_;
    std::size_t maxWaiting_;
    QString name_;
    FailureHandler onFailure_;
    bool reported_ = false;  // bus thread only

    std::mutex mutex_;
    std::condition_variable wake_;     // the writer: events queued, or the end
    std::condition_variable written_;  // Flush: the queue is empty
    std::vector<BusEvent> waiting_;
    bool writing_ = false;  // the writer holds a batch
    bool ending_ = false;
    QString failure_;
    std::atomic<bool> failed_{false};
    std::thread writer_;
    // A signal that ends the program at once lets the log write what it holds first.
    std::optional<stop::FinalWords> finalWords_;
};

}  // namespace zv

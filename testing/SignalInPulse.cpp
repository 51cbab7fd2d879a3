/*
 * Adapter wrapper for death tests. It echoes each operation to standard error with a direct write.
 * It raises a signal once the first Switch(1) has reached the inner adapter.
 */
#include "testing/SignalInPulse.h"

#include <QByteArray>

#include <csignal>

#include <unistd.h>

namespace zv::testing {

namespace {

// Unbuffered: the line is out before anything can end the process.
void Say(const QByteArray& line) {
    const QByteArray text = line + '\n';
    // ::write goes around stdio buffering. A short or failed write is ignored.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.constData(), text.size());
}

QByteArray Hex(int value) {
    return QByteArray::number(value & 0xFF, 16).toUpper().rightJustified(2, '0');
}

}  // namespace

int SignalInPulse::Read(int mode, int subOp) {
    // Reads are echoed after the inner read, so the line shows the value returned.
    const int value = ForwardingAdapter::Read(mode, subOp);
    Say(subOp == kSubReset  ? QByteArray("RESET")
        : subOp == kSubByte ? "R " + Hex(value)
                            : "RBIT " + QByteArray::number(value != 0 ? 1 : 0));
    return value;
}

void SignalInPulse::Write(int mode, int subOp, int value) {
    // Writes are echoed before they are forwarded, so the line is already out even if forwarding
    // never returns.
    Say(subOp == kSubByte ? "W " + Hex(value) : "WBIT " + QByteArray::number(value));
    ForwardingAdapter::Write(mode, subOp, value);
}

void SignalInPulse::Switch(int level) {
    Say("SWITCH " + QByteArray::number(level));
    ForwardingAdapter::Switch(level);
    // raised_ limits this to the first Switch(1), and later pulses only forward. A times_ of 0
    // raises nothing.
    if (level == 1 && !raised_) {
        raised_ = true;
        for (int i = 0; i < times_; ++i) {
            std::raise(signal_);
        }
    }
}

}  // namespace zv::testing

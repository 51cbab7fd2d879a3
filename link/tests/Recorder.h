#pragma once

#include "link/Bus.h"
#include "link/Clock.h"
#include "link/RomCommands.h"
#include "testing/PrintTo.h"
#include "testing/RecordingMessages.h"
#include "testing/ScriptedAdapter.h"

#include <QStringList>

#include <initializer_list>
#include <vector>

#include <ostream>
#include <string>

namespace zv::testing {

// One operation per line, so that a failed comparison shows a line diff.
inline std::string Lines(const QStringList& ops) {
    return ops.join(QLatin1Char('\n')).toStdString();
}

// A bus on the scripted adapter and the virtual clock whose adapter operations and waits land in
// one list in the order they happened ("RESET", "WAIT 0.070", "W CC", "R B7", "SWITCH 1").
struct Recorder {
    ScriptedAdapter adapter;
    VirtualClock clock;
    Bus bus{adapter, clock};
    RecordingMessages messages;
    Link link{bus, messages};

    Recorder() {
        // A hold (the pulse's on-time) shows as a wait of its length, as in the trace.
        clock.onWait = [this] {
            adapter.ops << QStringLiteral("WAIT ") + QString::number(clock.waits().back(), 'f', 3);
        };
        clock.onHold = clock.onWait;
    }
    const QStringList& ops() const { return adapter.ops; }
    void Answer(std::initializer_list<int> bytes) {
        adapter.reads.insert(adapter.reads.end(), bytes);
    }
    void Answer(const std::vector<int>& bytes) {
        adapter.reads.insert(adapter.reads.end(), bytes.begin(), bytes.end());
    }
};

// Builds expected operation lists.
class Ops {
public:
    Ops& Reset() { return Add(QStringLiteral("RESET")); }
    Ops& W(std::initializer_list<int> bytes) {
        for (int b : bytes) {
            Add(QStringLiteral("W %1").arg(b, 2, 16, QLatin1Char('0')).toUpper());
        }
        return *this;
    }
    Ops& R(std::initializer_list<int> bytes) {
        for (int b : bytes) {
            Add(QStringLiteral("R %1").arg(b, 2, 16, QLatin1Char('0')).toUpper());
        }
        return *this;
    }
    Ops& W(const std::vector<int>& bytes) {
        for (int b : bytes) {
            W({b});
        }
        return *this;
    }
    Ops& R(const std::vector<int>& bytes) {
        for (int b : bytes) {
            R({b});
        }
        return *this;
    }
    Ops& Wait(double seconds) {
        return Add(QStringLiteral("WAIT ") + QString::number(seconds, 'f', 3));
    }
    Ops& Switch(int level) { return Add(QStringLiteral("SWITCH %1").arg(level)); }
    Ops& Pulse() { return Switch(1).Wait(0.07).Switch(0); }
    Ops& Then(const Ops& more) {
        lines_ += more.lines_;
        return *this;
    }
    Ops& Add(const QString& line) {
        lines_ << line;
        return *this;
    }
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};

}  // namespace zv::testing

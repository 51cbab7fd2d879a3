#pragma once

#include "link/Adapter.h"

#include <QString>
#include <QStringList>

#include <deque>

namespace zv::testing {

// Records every adapter operation as a trace-like line ("RESET", "W CC", "R DE", "WBIT 1",
// "RBIT 0", "SWITCH 1") and answers reads from a queue of values; an empty queue reads the idle
// level (0xFF, or 128 for a bit). A block goes step by step (the default Block). For checking
// frames against the step tables without a device.
class ScriptedAdapter final : public Adapter {
public:
    QStringList ListFree() override { return free; }
    int Open(const QString& name) override;
    int Read(int mode, int subOp) override;
    void Write(int mode, int subOp, int value) override;
    void Switch(int level) override;

    QStringList free{QStringLiteral("SCRIPTED")};
    int openResult = 0;
    QString opened;
    std::deque<int> reads;  // byte values for byte reads, 0/1 for bit reads
    QStringList ops;
};

}  // namespace zv::testing

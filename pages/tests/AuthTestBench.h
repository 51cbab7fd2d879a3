#pragma once

// What the STATUS, AUTH and KEY PGM page tests stand on: the emulated zv3840 behind a tap that
// records the bus traffic and can corrupt one byte, the virtual clock, recorded message boxes and
// a PageContext built from them.

#include "device/Device.h"
#include "link/Adapter.h"
#include "link/Bus.h"
#include "link/BusSession.h"
#include "link/Clock.h"
#include "link/Crc8.h"
#include "link/RomCommands.h"
#include "link/Trace.h"
#include "pages/PageContext.h"
#include "sim/Simulation.h"
#include "testing/RecordingMessages.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zv::testing {

// Passes every operation to the wrapped adapter and records it ("RESET", "W 55", "R 9C",
// "SWITCH 1"). A corruption can be armed: once the host's last writes equal `after`, the byte
// read `skip` reads later is delivered with its lowest bit flipped, once.
class TapAdapter final : public Adapter {
public:
    explicit TapAdapter(Adapter& inner) : inner_(inner) {}

    QStringList ListFree() override { return inner_.ListFree(); }
    int Open(const QString& name) override { return inner_.Open(name); }
    int Read(int mode, int subOp) override {
        int value = inner_.Read(mode, subOp);
        if (subOp == kSubReset) {
            ops << QStringLiteral("RESET");
            return value;
        }
        if (subOp == kSubByte) {
            if (armed_ && countdown_ >= 0) {
                if (countdown_ == 0) {
                    value ^= 0x01;
                    armed_ = false;
                    ++corruptions;
                }
                --countdown_;
            }
            ops << QStringLiteral("R ") + HexByte(value & 0xFF);
        } else {
            ops << QStringLiteral("RBIT %1").arg(value != 0 ? 1 : 0);
        }
        return value;
    }
    void Write(int mode, int subOp, int value) override {
        inner_.Write(mode, subOp, value);
        if (subOp == kSubByte) {
            ops << QStringLiteral("W ") + HexByte(value & 0xFF);
            written_.push_back(value & 0xFF);
            if (armed_ && countdown_ < 0 && written_.size() >= after_.size() &&
                std::equal(after_.begin(), after_.end(), written_.end() - after_.size())) {
                countdown_ = skip_;
            }
        } else {
            ops << QStringLiteral("WBIT %1").arg(value);
        }
    }
    void Switch(int level) override {
        inner_.Switch(level);
        ops << QStringLiteral("SWITCH %1").arg(level);
    }

    void CorruptReadAfter(std::vector<int> after, int skip = 0) {
        after_ = std::move(after);
        skip_ = skip;
        countdown_ = -1;
        armed_ = true;
    }
    // The written bytes of the recorded operations, in order.
    QStringList Writes() const { return ops.filter(QStringLiteral("W ")); }

    QStringList ops;
    int corruptions = 0;

private:
    Adapter& inner_;
    std::vector<int> written_;
    std::vector<int> after_;
    int skip_ = 0;
    int countdown_ = -1;
    bool armed_ = false;
};

// One emulated device on the bus, single-device addressing, and everything a page needs.
class PageBench {
public:
    PageBench()
        : sim_(MakeSimulation()),
          tap(sim_->adapter()),
          bus(tap, clock),
          link(bus, messages),
          device(link, messages),
          session(messages),
          context{bus, link, device, messages, session} {
        traceBuffer_.open(QIODevice::WriteOnly);
        trace_.Start(clock.Now());
        bus.SetTrace(&trace_);
    }

    // The bus trace without its times: "RESET", "W CC", "R 9C", "WAIT 0.070", "SWITCH 1".
    QStringList TraceOps() const {
        QStringList ops;
        const QStringList lines =
            QString::fromLatin1(traceBuffer_.data()).split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            ops << line.section(' ', 1);
        }
        return ops;
    }

    sim::Zv3840State& chip() { return sim_->device(0); }

    RecordingMessages messages;
    VirtualClock clock;

private:
    static std::unique_ptr<sim::Simulation> MakeSimulation() {
        QString error;
        auto simulation = sim::Simulation::Create(sim::SimOptions{}, &error);
        EXPECT_TRUE(simulation) << error.toStdString();
        OpenFirstFreeDevice(simulation->adapter());
        return simulation;
    }

    std::unique_ptr<sim::Simulation> sim_;
    QBuffer traceBuffer_;
    Trace trace_{&traceBuffer_};

public:
    TapAdapter tap;
    Bus bus;
    Link link;
    Device device;
    BusSession session;
    PageContext context;
};

// Hex text of bytes, upper case.
inline QString HexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// SHA-1 computed here, apart from the digest library, for checking the pages' results.
inline QByteArray Sha1(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Whether the operations hold the frame as one run, e.g. {"W 77", "W 00", "W 00", "W 40"}.
inline bool HasFrame(const QStringList& ops, const QStringList& frame) {
    return std::search(ops.begin(), ops.end(), frame.begin(), frame.end()) != ops.end();
}

// Keys as the engineer types them into the focused control.
inline void PressKey(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

inline void TypeText(QWidget* target, const QString& text) {
    for (QChar ch : text) {
        PressKey(target, ch.toUpper().unicode(), QString(ch));
    }
}

// Shows the page in an active window, so focus moves as on the screen.
inline void ShowActive(QWidget* page) {
    page->resize(690, 530);
    page->show();
    page->activateWindow();
    QApplication::setActiveWindow(page);
    QApplication::processEvents();
}

}  // namespace zv::testing

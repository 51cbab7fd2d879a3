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
#include "testing/TapAdapter.h"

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

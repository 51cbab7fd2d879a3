#pragma once

// What the STATUS, AUTH and KEY PGM page tests share besides the PageBench: hex and SHA-1 checks,
// frame search and real user input.

#include "link/Crc8.h"
#include "link/RomCommands.h"
#include "testing/Oracle.h"
#include "testing/PageBench.h"
#include "testing/UserInput.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace zv::testing {

// Hex text of bytes, upper case.
inline QString HexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// Whether the operations hold the frame as one run, e.g. {"W 77", "W 00", "W 00", "W 40"}.
inline bool HasFrame(const QStringList& ops, const QStringList& frame) {
    return std::search(ops.begin(), ops.end(), frame.begin(), frame.end()) != ops.end();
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

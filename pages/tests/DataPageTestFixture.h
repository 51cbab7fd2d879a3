/*
 * Hosts a real DataPage on the PageBench, shown at 690 x 530 as the active window, and records
 * every progressChanged pair and each progressFinished. Helpers find widgets by object name, map a
 * memory address to its table cell through CellOfAddress, fill or read cell texts in address
 * order, drive clicks and key presses, and program the emulated chip's three memories. A test
 * usually programs the chip or fills the tables, clicks a memory button, then compares cell texts
 * with hexTexts and checks the bench's operation log, clock waits and messages.
 */
#pragma once

// The DATA page on the PageBench: the real simulated bus, a virtual clock and scripted message
// boxes. The adapter is tapped so tests can see every operation and spoil a chosen byte.

#include "hex/Hex.h"
#include "link/RomCommands.h"
#include "pages/CellAddress.h"
#include "pages/DataPage.h"
#include "pages/DataTable.h"
#include "testing/FindChild.h"
#include "testing/PageBench.h"
#include "testing/ShownMarks.h"
#include "testing/UserInput.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace zv::testing {

class DataPageFixture : public ::testing::Test, public PageBench {
protected:
    DataPageFixture() {
        // Each (done, total) pair is kept in order, so tests can check that progress never goes
        // backwards.
        QObject::connect(&page, &DataPage::progressChanged,
                         [this](int done, int total) { progress.emplace_back(done, total); });
        QObject::connect(&page, &DataPage::progressFinished, [this] { ++progressFinished; });
        page.resize(690, 530);
        page.show();
        QApplication::setActiveWindow(&page);
        // Processing events lets the show and resize take effect before tests measure the viewport
        // and column sizes.
        QApplication::processEvents();
    }

    template <typename W>
    W* find(const char* name) {
        return testing::FindChild<W>(page, QString::fromLatin1(name));
    }
    DataTable* table(MemoryArea area) {
        switch (area) {
            case MemoryArea::Otp:
                return find<DataTable>("gEprom");
            case MemoryArea::Page4:
                return find<DataTable>("gEprom2");
            case MemoryArea::Eeprom:
                return find<DataTable>("gEeprom");
        }
        // Reached only for a value outside the three areas.
        return nullptr;
    }
    QLineEdit* editor(MemoryArea area) {
        switch (area) {
            case MemoryArea::Otp:
                return find<QLineEdit>("txtEpromWrite");
            case MemoryArea::Page4:
                return find<QLineEdit>("txtEprom2Write");
            case MemoryArea::Eeprom:
                return find<QLineEdit>("txtEepromWrite");
        }
        return nullptr;
    }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }

    QTableWidgetItem* cell(MemoryArea area, int address) {
        const CellPos pos = CellOfAddress(area, address);
        return table(area)->item(pos.row, pos.column);
    }
    QString text(MemoryArea area, int address) { return cell(area, address)->text(); }
    // Texts in address order, from 0 to the area's byte count, whatever rows and columns the cells
    // sit in.
    QStringList texts(MemoryArea area) {
        QStringList out;
        for (int a = 0; a < TableBytes(area); ++a) {
            out << text(area, a);
        }
        return out;
    }
    // Sets cells from address 0 for as many values as are given; any later cells keep their text.
    void fill(MemoryArea area, const QStringList& values) {
        for (int a = 0; a < values.size(); ++a) {
            cell(area, a)->setText(values[a]);
        }
    }
    void fill(MemoryArea area, const QString& value) {
        fill(area, QStringList(TableBytes(area), value));
    }

    void clickCell(MemoryArea area, int row, int column) { ClickCell(table(area), row, column); }
    void clickAddress(MemoryArea area, int address) {
        const CellPos pos = CellOfAddress(area, address);
        clickCell(area, pos.row, pos.column);
    }
    static void key(QWidget* w, int key, const QString& text = {}) { PressKey(w, key, text); }
    // Each character as a key press without a key code.
    static void type(QWidget* w, const QString& text) {
        for (QChar ch : text) {
            PressKey(w, 0, QString(ch));
        }
    }
    // Click the cell, type the entry and press Enter.
    void edit(MemoryArea area, int address, const QString& entry) {
        clickAddress(area, address);
        ASSERT_TRUE(editor(area)->isVisible());
        type(editor(area), entry);
        key(editor(area), Qt::Key_Return);
    }
    // Programs the emulated chip's memories.
    void program(MemoryArea area, const std::function<int(int)>& value) {
        for (int a = 0; a < TableBytes(area); ++a) {
            // Values are cut to 8 bits, so a pattern result above 255 wraps around.
            const auto v = static_cast<std::uint8_t>(value(a));
            switch (area) {
                case MemoryArea::Otp:
                    chip().otp[static_cast<std::size_t>(a)] = v;
                    break;
                case MemoryArea::Page4:
                    chip().page4[static_cast<std::size_t>(a)] = v;
                    break;
                case MemoryArea::Eeprom:
                    chip().eeprom[static_cast<std::size_t>(a)] = v;
                    break;
            }
        }
    }
    static QStringList hexTexts(int count, const std::function<int(int)>& value) {
        QStringList out;
        for (int a = 0; a < count; ++a) {
            out << HexByte(value(a));
        }
        return out;
    }

    // PageBench is a base class, so its context exists before this member is built from it, and
    // the page exists before the constructor body connects to its signals.
    DataPage page{context};
    std::vector<std::pair<int, int>> progress;  // (done, total) as signalled
    int progressFinished = 0;
};

}  // namespace zv::testing

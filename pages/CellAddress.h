#pragma once

#include "device/Device.h"
#include "ops/MemoryOps.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zv {

// The DATA page has one table per memory area: gEprom (Otp), gEprom2 (Page4), gEeprom (Eeprom).
// Rows and columns count from 0, heading row and heading column included.
struct CellPos {
    int row = 0;
    int column = 0;
    bool operator==(const CellPos&) const = default;
};

// Data bytes in the area's table: 128, 32 or 16.
int TableBytes(MemoryArea area);
int TableRows(MemoryArea area);
int TableColumns(MemoryArea area);
// The first data column: 2 in the OTP tables (column 1 holds the row labels), 1 in the EEPROM's.
int FirstDataColumn(MemoryArea area);

// The cell that shows an address; the address must lie in 0..TableBytes(area)-1.
CellPos CellOfAddress(MemoryArea area, int address);
// The address a cell shows, or nothing for a heading cell, a row label or a cell outside.
std::optional<int> AddressOfCell(MemoryArea area, int row, int column);

}  // namespace zv

#include "pages/CellAddress.h"

#include "hex/Hex.h"
#include "link/Crc8.h"

namespace zv {

namespace {

// Every table shows 16 bytes per row under the headings "0" to "F".
constexpr int kBytesPerRow = 16;

}  // namespace

int TableBytes(MemoryArea area) {
    // A table holds what one block write of its area writes.
    return AreaInfo(area).write->size;
}

int TableRows(MemoryArea area) {
    return 1 + TableBytes(area) / kBytesPerRow;
}

int TableColumns(MemoryArea area) {
    return FirstDataColumn(area) + kBytesPerRow;
}

int FirstDataColumn(MemoryArea area) {
    return area == MemoryArea::Eeprom ? 1 : 2;
}

CellPos CellOfAddress(MemoryArea area, int address) {
    return {address / kBytesPerRow + 1, address % kBytesPerRow + FirstDataColumn(area)};
}

std::optional<int> AddressOfCell(MemoryArea area, int row, int column) {
    const int first = FirstDataColumn(area);
    if (row < 1 || row >= TableRows(area) || column < first || column >= first + kBytesPerRow) {
        return std::nullopt;
    }
    return kBytesPerRow * (row - 1) + column - first;
}

}  // namespace zv

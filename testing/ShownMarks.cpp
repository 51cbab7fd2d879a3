#include "testing/ShownMarks.h"

#include "pages/DataTable.h"

#include <QImage>
#include <QPixmap>

namespace zv::testing {

std::vector<int> YellowCells(zv::DataTable& table) {
    const QImage shown = table.viewport()->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    std::vector<int> yellow;
    for (int a = 0; a < table.bytes(); ++a) {
        // Inside the cell, clear of its text, grid line and current-cell frame.
        const QPoint inside = table.visualItemRect(table.ItemAt(a)).topLeft() + QPoint(4, 4);
        if (shown.pixelColor((QPointF(inside) * ratio).toPoint()) == kRunMarkColor) {
            yellow.push_back(a);
        }
    }
    return yellow;
}

}  // namespace zv::testing

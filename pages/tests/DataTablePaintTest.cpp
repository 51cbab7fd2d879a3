// What a memory table paints: its own cell drawing against the style's, and the run marks.
#include "hex/Hex.h"
#include "pages/CellAddress.h"
#include "pages/DataTable.h"
#include "pages/Widgets.h"
#include "testing/ShownMarks.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace zv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The box around the pixels of a cell that differ from its background (its text), inside the
// grid lines.
std::optional<QRect> InkBox(const QImage& image, const QRect& cell) {
    const QRect inside = cell.adjusted(1, 1, -2, -2);
    const QColor background = image.pixelColor(inside.topLeft() + QPoint(3, 3));
    std::optional<QRect> box;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > 96) {
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Whether any pixel of the rectangle is the page-number red.
bool AnyRed(const QImage& image, const QRect& rect) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                return true;
            }
        }
    }
    return false;
}

class DataTablePaint : public ::testing::Test {
protected:
    DataTablePaint() : table(MemoryArea::Otp, "gEprom", "OTP memory", "txtEpromWrite") {
        for (int a = 0; a < table.bytes(); ++a) {
            table.SetText(a, HexByte((a * 37 + 11) & 0xFF));
        }
        table.show();
        QApplication::processEvents();
    }

    QImage Shown() { return table.viewport()->grab().toImage(); }

    DataTable table;
};

TEST_F(DataTablePaint, EveryCellsTextSitsWhereTheStyleDrawsIt) {
    // A page number in bold red, as while its page is read, and one run mark.
    PageNumberMark reading(table.PageNumberItem(1));
    CellMark mark(table, 0x21);
    const QImage own = Shown();
    table.setItemDelegate(new CurrentCellDelegate(&table));
    const QImage styled = Shown();

    int compared = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < table.columnCount(); ++column) {
            if (row == 0 && column == 1) {
                continue;  // the nibble picture, drawn only by the table's own delegate
            }
            const QRect cell = table.visualRect(table.model()->index(row, column));
            const std::optional<QRect> expected = InkBox(styled, cell);
            const std::optional<QRect> drawn = InkBox(own, cell);
            const std::string where = std::to_string(row) + "," + std::to_string(column);
            ASSERT_EQ(drawn.has_value(), expected.has_value()) << where;
            if (!expected) {
                continue;
            }
            ++compared;
            // Glyphs land on pixels a little differently; a whole pixel off is a fault.
            EXPECT_LE(std::abs(drawn->left() - expected->left()), 1) << where;
            EXPECT_LE(std::abs(drawn->right() - expected->right()), 1) << where;
            EXPECT_EQ(drawn->top(), expected->top()) << where;
            EXPECT_EQ(drawn->bottom(), expected->bottom()) << where;
        }
    }
    // The data cells, the headings, the row labels and the page numbers.
    EXPECT_GE(compared, 128 + 16 + 8 + 4);
}

TEST_F(DataTablePaint, ThePageNumberBeingReadIsRedAndTheMarkedByteYellow) {
    const QRect number = table.visualItemRect(table.PageNumberItem(2));
    {
        PageNumberMark reading(table.PageNumberItem(2));
        CellMark mark(table, 0x45);
        EXPECT_THAT(testing::YellowCells(table), ElementsAre(0x45));
        EXPECT_TRUE(AnyRed(Shown(), number));
    }
    // Gone with the guards: no yellow cell, the number back in the text colour.
    EXPECT_THAT(testing::YellowCells(table), IsEmpty());
    EXPECT_FALSE(AnyRed(Shown(), number));
}

TEST_F(DataTablePaint, MovingTheMarkRepaintsOnlyTheTwoCells) {
    CellMark first(table, 0x10);
    QApplication::processEvents();
    // The next update the viewport gets is the union of what the move asked to repaint.
    struct Watch : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                region += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } watch;
    table.viewport()->installEventFilter(&watch);
    table.SetRunMark(0x11);
    QApplication::processEvents();
    table.viewport()->removeEventFilter(&watch);

    const QRegion expected = QRegion(table.visualItemRect(table.ItemAt(0x10))) +
                             QRegion(table.visualItemRect(table.ItemAt(0x11)));
    EXPECT_EQ(watch.region.boundingRect(), expected.boundingRect());
    EXPECT_THAT(testing::YellowCells(table), ElementsAre(0x11));
    table.SetRunMark(std::nullopt);
}

}  // namespace
}  // namespace zv

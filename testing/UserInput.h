#pragma once

#include <QString>

class QTableWidget;
class QWidget;

namespace zv::testing {

// Real input, as the engineer gives it: events sent to the widget, not calls on it.

// A left click in the cell: press and release on the table's viewport.
void ClickCell(QTableWidget* table, int row, int column);
// Press and release of one key on the target.
void PressKey(QWidget* target, int key, const QString& text = {});
// Each character as a key press with its upper-case key code.
void TypeText(QWidget* target, const QString& text);

}  // namespace zv::testing

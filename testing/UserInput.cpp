/*
 * Drives widgets through the event system: each helper builds a press event and a matching release
 * event and delivers both at once with QApplication::sendEvent, and TypeText repeats PressKey for
 * each character.
 */
#include "testing/UserInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableWidget>

namespace zv::testing {

void ClickCell(QTableWidget* table, int row, int column) {
    // The cell's center in viewport coordinates, because the viewport is the widget that receives
    // the table's mouse events.
    const QPoint at = table->visualRect(table->model()->index(row, column)).center();
    QWidget* viewport = table->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // On release, the buttons still held are none, so the view sees the click end.
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

void PressKey(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void TypeText(QWidget* target, const QString& text) {
    for (QChar ch : text) {
        // The key code comes from the upper-case letter, since Qt's letter key codes are the
        // upper-case code points; the event text keeps the character's own case.
        PressKey(target, ch.toUpper().unicode(), QString(ch));
    }
}

}  // namespace zv::testing

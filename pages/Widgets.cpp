#include "pages/Widgets.h"

#include <QApplication>
#include <QWidget>

namespace zv {

void NameControl(QWidget* widget, const QString& systemName, const QString& accessibleName) {
    widget->setObjectName(systemName);
    widget->setAccessibleDescription(systemName);
    widget->setAccessibleName(accessibleName);
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace zv

#pragma once

#include <QString>

class QWidget;

namespace zv {

// Gives a control its system name (objectName and accessible description, arrays as
// "txtMessage(19)") and the name a screen reader says.
void NameControl(QWidget* widget, const QString& systemName, const QString& accessibleName);

// Shows the busy pointer for its lifetime, and restores the previous one on every exit path.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace zv

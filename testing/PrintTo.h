#pragma once

#include <QString>

#include <ostream>

// Readable QString values in test failure output. In the global namespace, where QString is, so
// that GoogleTest finds it.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

#include "link/Trace.h"

#include <QIODevice>

namespace zv {

void Trace::Line(double now, const char* op, const QString& arg) {
    QString line = QString::number((now - origin_) * 1000.0, 'f', 3);
    line += QLatin1Char(' ');
    line += QLatin1String(op);
    if (!arg.isEmpty()) {
        line += QLatin1Char(' ');
        line += arg;
    }
    line += QLatin1Char('\n');
    out_->write(line.toUtf8());
}

}  // namespace zv

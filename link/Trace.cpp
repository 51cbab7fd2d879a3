#include "link/Trace.h"

#include <QIODevice>

namespace zv {

void Trace::OnBusEvent(const BusEvent& event) {
    if (event.op == BusOp::Error) {
        return;
    }
    QString line = BusEventLine(event);
    line += QLatin1Char('\n');
    out_->write(line.toUtf8());
}

}  // namespace zv

#include "link/Trace.h"

#include <QDir>
#include <QFileDevice>
#include <QIODevice>

namespace zv {

void Trace::Line(double now, const char* op, const QString& arg) {
    if (failed_) {
        return;
    }
    QString line = QString::number((now - origin_) * 1000.0, 'f', 3);
    line += QLatin1Char(' ');
    line += QLatin1String(op);
    if (!arg.isEmpty()) {
        line += QLatin1Char(' ');
        line += arg;
    }
    line += QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    const qint64 written = out_->write(bytes);
    if (written == bytes.size()) {
        return;
    }
    failed_ = true;
    // A short write keeps no reason; name the likely one.
    const QString reason = written < 0 ? out_->errorString()
                                       : QStringLiteral(
                                             "only part of a line could be written "
                                             "(is the disk full?)");
    const auto* file = qobject_cast<const QFileDevice*>(out_);
    const QString name = file != nullptr ? QDir::toNativeSeparators(file->fileName()) : QString();
    const QString message =
        QStringLiteral(
            "The trace%1 could not be written: %2. Tracing has stopped; the log ends "
            "before this point.")
            .arg(name.isEmpty() ? QString() : QStringLiteral(" file ") + name, reason);
    if (onFailure_) {
        onFailure_(message);
    }
}

}  // namespace zv

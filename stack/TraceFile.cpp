/*
 * Creates the trace file with io::CreatePrivateFile and hands the descriptor to a QFile. Either
 * step's failure reason ends in one error message.
 */
#include "stack/TraceFile.h"

#include "io/AtomicSave.h"
#include "io/SystemNames.h"

#include <QFile>

#include <unistd.h>

namespace zv {

bool OpenTraceFile(const QString& path, QFile* file, QString* error) {
    QString why;
    const int fd = io::CreatePrivateFile(path, &why);
    if (fd >= 0) {
        file->setFileName(io::ShownName(path));
        if (file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            return true;
        }
        // The QFile's reason is kept before the descriptor is closed.
        why = file->errorString();
        ::close(fd);
    }
    *error = QStringLiteral("cannot write the trace file %1: %2").arg(io::ShownName(path), why);
    return false;
}

}  // namespace zv

#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace zv::io {

// A whole file read at once, for the small files the tool reads (data files, the simulation
// state, traces, the help text).
struct FileContents {
    enum class Problem {
        None,
        Missing,     // no such file (a dangling link included)
        Folder,      // a folder
        NotRegular,  // a device, a pipe, a socket: no size to check, and reading may never end
        TooLarge,    // over the limit: size holds its size
        Grew,        // grew beyond the limit while it was read
        Unreadable,  // reason says why (permissions, an I/O error)
    };
    Problem problem = Problem::None;
    QByteArray bytes;
    qint64 size = 0;
    QString reason;
};

// Opens the file once and checks what it opened: a regular file of at most maxBytes, read whole.
// Opening never blocks (a pipe with no writer is refused, not waited on). The name is taken as
// SystemName(path).
FileContents ReadRegularFile(const QString& path, qint64 maxBytes);

// The same checks, but the file is left open in *file for reading as a stream (bytes stays
// empty); *file is opened only when the problem is None.
FileContents OpenRegularFile(const QString& path, qint64 maxBytes, QFile* file);

}  // namespace zv::io

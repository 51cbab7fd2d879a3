#pragma once

#include <QString>

class QFile;

namespace zv {

// Opens the --trace file for the trace: created or emptied, and 0600 (it holds the key messages
// written), unbuffered so that the log holds every line the trace has written even if the program
// dies. False with *error saying why ("cannot write the trace file NAME: REASON").
bool OpenTraceFile(const QString& path, QFile* file, QString* error);

}  // namespace zv

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace zv::io {

// File names as the system has them. On Linux a name is bytes, and the command line hands them in
// as they are; Qt reads them as UTF-8 and turns a byte that is not part of valid UTF-8 into
// U+FFFD, which names another file (or none). These keep every byte: such a byte becomes the lone
// surrogate U+DC00 + byte (U+DC80 to U+DCFF, which valid UTF-8 never decodes to) and comes back as
// that byte. Valid UTF-8 reads and writes as Qt's own QFile::decodeName / encodeName.

QString NameFromSystem(QByteArrayView bytes);
QByteArray SystemName(const QString& name);
// The program's arguments, each through NameFromSystem.
QStringList ArgumentsFromSystem(int argc, const char* const* argv);
// For messages: the name with each kept byte shown as U+FFFD.
QString ShownName(const QString& name);

}  // namespace zv::io

#pragma once

#include <QString>

namespace zv::io {

// Where writing to the path lands: the path made absolute, every symbolic link followed to its
// end (a chain of links, dangling ones included, as open() follows it to create the file), in its
// canonical folder. A folder that does not exist is left as written; a loop of links ends the
// walk where it was.
QString FinalTarget(const QString& path);

// True when something is there (links followed).
bool Exists(const QString& path);
// True when a folder is there (links followed).
bool IsFolder(const QString& path);

// True when both paths lead to one file: the same file through links (hard or symbolic) or, for
// a file not there yet, the same place once created.
bool SameFile(const QString& a, const QString& b);

}  // namespace zv::io

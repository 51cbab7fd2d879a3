#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace zv {

class Messages;

inline const QString kHelpFileName = QStringLiteral("zv3840help.txt");

// zv3840help.txt beside the program.
QString HelpFilePath();

// Shows the help text with the desktop's viewer for plain text; never through a shell. Says so
// in a message when the file is missing or no viewer starts. open defaults to
// QDesktopServices::openUrl.
using UrlOpener = std::function<bool(const QUrl&)>;
bool OpenHelp(const QString& path, Messages& messages, const UrlOpener& open = {});

}  // namespace zv

#include "app/Help.h"

#include "link/Messages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace zv {

QString HelpFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(kHelpFileName);
}

bool OpenHelp(const QString& path, Messages& messages, const UrlOpener& open) {
    // The viewer is started detached and may not report a missing file, so look first.
    if (!QFileInfo(path).isFile()) {
        messages.Inform(
            QStringLiteral("The help file %1 was not found.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const bool opened = open ? open(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        messages.Inform(QStringLiteral("No program could be started to show the help file %1.")
                            .arg(QDir::toNativeSeparators(path)));
    }
    return opened;
}

}  // namespace zv

/*
 * Builds one icon from eight square PNG resources, each added under its own pixel size.
 */
#include "app/ProgramIcon.h"

#include <QString>

namespace zv {

QIcon ProgramIconSet() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Both %1 places take the size, so 16 loads ":/zv3840/icons/16x16.png".
        icon.addFile(QStringLiteral(":/zv3840/icons/%1x%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace zv

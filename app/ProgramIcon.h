#pragma once

#include <QIcon>

namespace zv {

// The program's icon in every size the menus get (packaging/zv3840.svg, rendered at build
// time): the windows' icon and the About box's picture.
QIcon ProgramIconSet();

}  // namespace zv

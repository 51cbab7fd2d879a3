#pragma once

#include <QPalette>

namespace zv::testing {

// A palette as a dark desktop theme gives it: light text on dark grey windows, fields and buttons.
QPalette DarkPalette();

}  // namespace zv::testing

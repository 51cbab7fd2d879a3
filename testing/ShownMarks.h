#pragma once

#include <vector>

namespace zv {
class DataTable;
}

namespace zv::testing {

// The addresses whose cells the table paints in the yellow run mark, read from its pixels: what
// the engineer sees, whatever holds the mark.
std::vector<int> YellowCells(zv::DataTable& table);

}  // namespace zv::testing

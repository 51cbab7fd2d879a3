#include "link/Crc8.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(Crc8, CatalogueCheckValue) {
    EXPECT_EQ(Crc8Of({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xA1);
}

}  // namespace
}  // namespace zv

/*
 * Checks that a Card chaining a keyword, an I10 field and three 1PE15.8 fields lays them out in
 * exact columns.
 */
#include <gtest/gtest.h>

#include "deck/card.h"

namespace mkdeck {
namespace {

TEST(CardSmoke, NodeCardColumns) {
  Card c;
  c.keyword("NODE ").integer(10, 1).scaled(15, 8, 1.0f).scaled(15, 8, -0.1f).scaled(15, 8, 0.0f);
  EXPECT_EQ(c.text(),
            "NODE          1 1.00000000E+00-1.00000001E-01 0.00000000E+00");
}

}  // namespace
}  // namespace mkdeck

/*
 * Checks the packing of six flags into one link code and the fixed-column cards written for links
 * and their properties. Each writer case goes to expect_decks as three parts: a name, a lambda
 * that calls the writer on a DeckUnit and a status, and the card lines it must yield. Many cases
 * pin a field's width by its overflow: a value too wide for its field prints as asterisks filling
 * it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deck/cards.h"
#include "deck/link_code.h"
#include "support/card_cases.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::capture_deck;
using test::cards;
using test::CardCase;
using test::expect_decks;


// Each flag is weighted by a power of ten, the first by 100000 and the last by 1, and the sum
// wraps in 32 bits, so flags need not be digits. For example, {0,0,1,-1,0,0} gives 1000 - 100 =
// 900, and 21475 × 100000 = 2147500000 wraps to -2147467296.
TEST(LinkCode, PacksTheSixFlagsAsDecimalPlaces) {
  struct Case {
    int32_t dof[6];
    int32_t code;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0},
      {{1, 1, 1, 0, 0, 0}, 111000},
      {{0, 0, 0, 1, 1, 1}, 111},
      {{0, 0, 0, 0, 0, 1}, 1},
      {{1, 1, 1, 1, 1, 1}, 111111},
      {{9, 9, 9, 9, 9, 9}, 999999},
      {{0, 0, 0, 0, 1, 12}, 22},          // a flag above 9 carries into its neighbour
      {{0, 0, 0, 0, 0, -1}, -1},
      {{0, 0, 1, -1, 0, 0}, 900},
      {{10, 0, 0, 0, 0, 0}, 1000000},     // seven digits
      {{21475, 0, 0, 0, 0, 0}, -2147467296},  // 2147500000 wraps
      {{42950, 0, 0, 0, 0, 0}, 32704},        // 4295000000 wraps to a small code
      {{0, 0, 0, 0, 1, INT32_MAX}, -2147483639},
      {{INT32_MIN, 0, 0, 0, 0, 0}, 0},        // -2^31 * 100000 is 0 modulo 2^32
      {{0, 0, 0, 0, 0, INT32_MIN}, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(pack_link_code(c.dof), c.code);
  }
}

// The count fills five columns after the card name, so the six digits of 100000 print as five
// asterisks.
TEST(LinkCards, NglkCard) {
  expect_decks({
      {"no links", [](DeckUnit& d, int32_t& s) { write_nglk(d, 0, s); }, {"NGLK     0"}},
      {"links", [](DeckUnit& d, int32_t& s) { write_nglk(d, 27, s); }, {"NGLK    27"}},
      {"too wide", [](DeckUnit& d, int32_t& s) { write_nglk(d, 100000, s); }, {"NGLK *****"}},
  });
}

TEST(LinkCards, NplnkThenOnePlnkPerNode) {
  // Nodes are held from 0 and printed from 1: 4, 9 and 0 print as 5, 10 and 1.
  const int32_t nodes[3] = {4, 9, 0};
  const int32_t dof_last[6] = {0, 0, 0, 0, 0, 1};
  const int32_t dof_negative[6] = {0, 0, 0, 0, 0, -1};
  const int32_t dof_ten[6] = {10, 0, 0, 0, 0, 0};
  const int32_t dof_wrap[6] = {42950, 0, 0, 0, 0, 0};
  // One NPLNK card carries the first argument and the node count, followed by one PLNK card per
  // node with the code in six zero-filled columns. A code of 1 prints as 000001, while -1 and
  // 1000000 print as asterisks. A count of zero or below writes the header alone.
  expect_decks({
      {"two nodes", [&](DeckUnit& d, int32_t& s) { write_plnk(d, 1, 2, nodes, 111111, s); },
       {"NPLNK    1      2", "PLNK          5111111", "PLNK         10111111"}},
      {"no nodes", [&](DeckUnit& d, int32_t& s) { write_plnk(d, 3, 0, nodes, 111111, s); },
       {"NPLNK    3      0"}},
      {"negative node count", [&](DeckUnit& d, int32_t& s) { write_plnk(d, 4, -1, nodes, 111111, s); },
       {"NPLNK    4     -1"}},
      {"zero-filled code",
       [&](DeckUnit& d, int32_t& s) { write_plnk(d, 2, 1, nodes + 2, pack_link_code(dof_last), s); },
       {"NPLNK    2      1", "PLNK          1000001"}},
      {"negative code",
       [&](DeckUnit& d, int32_t& s) { write_plnk(d, 5, 1, nodes, pack_link_code(dof_negative), s); },
       {"NPLNK    5      1", "PLNK          5******"}},
      {"seven-digit code",
       [&](DeckUnit& d, int32_t& s) { write_plnk(d, 6, 1, nodes, pack_link_code(dof_ten), s); },
       {"NPLNK    6      1", "PLNK          5******"}},
      {"wrapped code",
       [&](DeckUnit& d, int32_t& s) { write_plnk(d, 7, 1, nodes, pack_link_code(dof_wrap), s); },
       {"NPLNK    7      1", "PLNK          5032704"}},
      {"code 0", [&](DeckUnit& d, int32_t& s) { write_plnk(d, 8, 3, nodes, 0, s); },
       {"NPLNK    8      3", "PLNK          5000000", "PLNK         10000000",
        "PLNK          1000000"}},
  });
}

// Each pair yields one card with its second node first, both printed from 1, and 111000 on every
// card: {7, 3} prints 4 then 8. A count of zero or below writes no card.
TEST(LinkCards, SplnkPrintsTheSecondNodeFirst) {
  const int32_t pairs[4] = {7, 3, 0, 1};
  expect_decks({
      {"one pair", [&](DeckUnit& d, int32_t& s) { write_splnk(d, 1, pairs, s); },
       {"SPLNK         4         8111000"}},
      {"two pairs", [&](DeckUnit& d, int32_t& s) { write_splnk(d, 2, pairs, s); },
       {"SPLNK         4         8111000", "SPLNK         2         1111000"}},
      {"none", [&](DeckUnit& d, int32_t& s) { write_splnk(d, 0, pairs, s); }, {}},
      {"negative count", [&](DeckUnit& d, int32_t& s) { write_splnk(d, -2, pairs, s); }, {}},
  });
}

// The first two integers take one column each, so 10 and -1 print as single asterisks, and 123456
// overflows the third field. The thirteen flags take a column each, and the last integer fits 100
// but not 1000.
TEST(LinkCards, PrpltAndPrpl2) {
  const int32_t zeros[13] = {};
  const int32_t digits[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3};
  const int32_t wide[13] = {10, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  expect_decks({
      // The real64 0.1 is 0.1000000000000000055..., eight digits 10000000.
      {"ordinary", [&](DeckUnit& d, int32_t& s) { write_prpl(d, 1, 2, 30, 0.1, zeros, 5, s); },
       {"PRPLT     12      30 0.10000000E+00", "PRPL2     0000000000000         5"}},
      // 1/3 keeps its real64 digits: as a real32 it would show 0.33333334.
      {"real64 digits", [&](DeckUnit& d, int32_t& s) { write_prpl(d, 0, 9, -1234, 1.0 / 3.0, digits, 100, s); },
       {"PRPLT     09   -1234 0.33333333E+00", "PRPL2     1234567890123       100"}},
      // 1.0E100 is beyond real32 and keeps its three-digit exponent.
      {"too wide", [&](DeckUnit& d, int32_t& s) { write_prpl(d, 10, -1, 123456, 1.0e100, wide, 1000, s); },
       {"PRPLT     **   ***** 0.10000000+101", "PRPL2     **00000000000       ***"}},
  });
}

TEST(LinkCards, CntlpCard) {
  expect_decks({
      {"values", [](DeckUnit& d, int32_t& s) { write_cntlp(d, 3, -4, s); }, {"CNTLP         3   -4"}},
      {"zeros", [](DeckUnit& d, int32_t& s) { write_cntlp(d, 0, 0, s); }, {"CNTLP         0    0"}},
  });
}

}  // namespace
}  // namespace mkdeck

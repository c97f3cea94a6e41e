/*
 * Checks that the FORCE, DISP, PRESS, DIRFC and VEL writers each put exactly one card into a
 * captured deck and report status 0. Each test lists CardCase rows that pair a writer call with
 * its expected card text. It then checks the width of the first row's text and hands the list to
 * expect_single_cards. The expected texts show FORCE, DISP, PRESS and DIRFC node indices printed
 * one higher than passed, reals in E15.8 fields, and asterisks wherever an integer overflows its
 * field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deck/deck_unit.h"

#include "deck/cards.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::capture_deck;
using test::cards;

// One row: name labels the failure trace, write calls a single writer and passes the status
// through, and card is the expected text before cards() frames it.
struct CardCase {
  const char* name;
  std::function<void(DeckUnit&, int32_t&)> write;
  std::string card;
};

// A writer that never sets the status fails the check, since it starts at 1; the captured deck
// must be exactly the one framed card, with nothing before or after it.
void expect_single_cards(const std::vector<CardCase>& cases) {
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 1;
    std::string deck = capture_deck([&](DeckUnit& d) { c.write(d, status); });
    EXPECT_EQ(deck, cards({c.card}));
    EXPECT_EQ(status, 0);
  }
}

// Fifteen columns: a blank sign position, the mantissa with eight digits, and the exponent.
const std::string kZero = " 0.00000000E+00";  // 0.0 in E15.8

// Six reals follow the index, the first array then the second. -0.0f prints with no minus sign,
// 1.0e10f prints as 0.10000000E+11, and index -1 prints as 0.
TEST(ForceCards, NodeAndSixComponents) {
  const float zeros[3] = {0.0f, 0.0f, 0.0f};
  const float first[3] = {1.0f, -2.0f, 0.3f};
  const float second[3] = {-0.5f, 1.0e10f, -0.0f};
  std::vector<CardCase> cases = {
      {"all zero", [&](DeckUnit& d, int32_t& s) { write_force(d, 0, zeros, zeros, s); },
       "FORCE         1" + kZero + kZero + kZero + kZero + kZero + kZero},
      // 0.3 as a real32 is 0.300000011920..., hence the final 1.
      {"values", [&](DeckUnit& d, int32_t& s) { write_force(d, 41, first, second, s); },
       "FORCE        42 0.10000000E+01-0.20000000E+01 0.30000001E+00"
       "-0.50000000E+00 0.10000000E+11 0.00000000E+00"},
      {"largest index wraps", [&](DeckUnit& d, int32_t& s) { write_force(d, INT32_MAX, zeros, zeros, s); },
       "FORCE**********" + kZero + kZero + kZero + kZero + kZero + kZero},
      {"index -1", [&](DeckUnit& d, int32_t& s) { write_force(d, -1, zeros, zeros, s); },
       "FORCE         0" + kZero + kZero + kZero + kZero + kZero + kZero},
  };
  // 5 keyword columns, a 10-column index and six 15-column reals make 105; this guards the table
  // against a mistyped field.
  EXPECT_EQ(cases[0].card.size(), 105u);
  expect_single_cards(cases);
}

// NaN and the infinities print as words, right-aligned in their 15 columns, and node 0 prints as
// 1.
TEST(DispCards, ThreeValuesThenThreeZeros) {
  const float values[3] = {1.5f, -2.0f, 0.25f};
  const float nan_inf[3] = {NAN, INFINITY, -INFINITY};
  std::vector<CardCase> cases = {
      {"values", [&](DeckUnit& d, int32_t& s) { write_disp(d, 6, values, s); },
       "DISP          7 0.15000000E+01-0.20000000E+01 0.25000000E+00" + kZero + kZero + kZero},
      {"node 0", [&](DeckUnit& d, int32_t& s) { write_disp(d, 0, values, s); },
       "DISP          1 0.15000000E+01-0.20000000E+01 0.25000000E+00" + kZero + kZero + kZero},
      {"not numbers", [&](DeckUnit& d, int32_t& s) { write_disp(d, 9, nan_inf, s); },
       "DISP         10            NaN       Infinity      -Infinity" + kZero + kZero + kZero},
  };
  EXPECT_EQ(cases[0].card.size(), 105u);
  expect_single_cards(cases);
}

// Each face node prints one higher in 10 columns: 99999 becomes 100000 and -2 becomes -1, while
// INT32_MAX fills its field with asterisks.
TEST(PressCards, FaceNodesInStoredOrder) {
  const int32_t face[3] = {0, 9, 99999};
  const int32_t edges[3] = {INT32_MAX, -1, -2};
  std::vector<CardCase> cases = {
      {"face", [&](DeckUnit& d, int32_t& s) { write_press(d, face, -1.25f, s); },
       "PRESS         1        10    100000-0.12500000E+01"},
      {"index edges", [&](DeckUnit& d, int32_t& s) { write_press(d, edges, 0.0f, s); },
       "PRESS**********         0        -1" + kZero},
  };
  EXPECT_EQ(cases[0].card.size(), 50u);
  expect_single_cards(cases);
}

// Only the node index is raised by one. The direction pair prints unchanged, and INT32_MIN, eleven
// characters long, overflows its 10 columns into asterisks.
TEST(DirfcCards, DirectionPrintedAsStored) {
  const int32_t dir_0_2[2] = {0, 2};
  const int32_t dir_wide[2] = {-1, INT32_MIN};
  std::vector<CardCase> cases = {
      {"dir (0, 2)", [&](DeckUnit& d, int32_t& s) { write_dirfc(d, 4, dir_0_2, 2.5f, s); },
       "DIRFC         5         0         2 0.25000000E+01"},
      {"dir edges", [&](DeckUnit& d, int32_t& s) { write_dirfc(d, 0, dir_wide, -1.0e-3f, s); },
       "DIRFC         1        -1**********-0.10000000E-02"},
  };
  EXPECT_EQ(cases[0].card.size(), 50u);
  expect_single_cards(cases);
}

// The number prints unchanged, right-aligned to column 10, then three E15.8 reals follow: 10 + 45
// = 55 columns.
TEST(VelCards, NumberAndThreeComponents) {
  const float zeros[3] = {0.0f, 0.0f, 0.0f};
  const float velocity[3] = {1.0f, -0.25f, 100.0f};
  std::vector<CardCase> cases = {
      {"zero", [&](DeckUnit& d, int32_t& s) { write_vel(d, 1, zeros, s); }, "VEL      1" + kZero + kZero + kZero},
      {"values", [&](DeckUnit& d, int32_t& s) { write_vel(d, 3, velocity, s); },
       "VEL      3 0.10000000E+01-0.25000000E+00 0.10000000E+03"},
  };
  EXPECT_EQ(cases[0].card.size(), 55u);
  expect_single_cards(cases);
}

}  // namespace
}  // namespace mkdeck

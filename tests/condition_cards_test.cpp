#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deck/cards.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::capture_deck;
using test::cards;

struct CardCase {
  const char* name;
  std::function<void(int32_t&)> write;
  std::string card;
};

void expect_single_cards(const std::vector<CardCase>& cases) {
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 1;
    std::string deck = capture_deck([&] { c.write(status); });
    EXPECT_EQ(deck, cards({c.card}));
    EXPECT_EQ(status, 0);
  }
}

const std::string kZero = " 0.00000000E+00";  // 0.0 in E15.8

TEST(ForceCards, NodeAndSixComponents) {
  const float zeros[3] = {0.0f, 0.0f, 0.0f};
  const float first[3] = {1.0f, -2.0f, 0.3f};
  const float second[3] = {-0.5f, 1.0e10f, -0.0f};
  std::vector<CardCase> cases = {
      {"all zero", [&](int32_t& s) { write_force(0, zeros, zeros, s); },
       "FORCE         1" + kZero + kZero + kZero + kZero + kZero + kZero},
      // 0.3 as a real32 is 0.300000011920..., hence the final 1.
      {"values", [&](int32_t& s) { write_force(41, first, second, s); },
       "FORCE        42 0.10000000E+01-0.20000000E+01 0.30000001E+00"
       "-0.50000000E+00 0.10000000E+11 0.00000000E+00"},
      {"largest index wraps", [&](int32_t& s) { write_force(INT32_MAX, zeros, zeros, s); },
       "FORCE**********" + kZero + kZero + kZero + kZero + kZero + kZero},
      {"index -1", [&](int32_t& s) { write_force(-1, zeros, zeros, s); },
       "FORCE         0" + kZero + kZero + kZero + kZero + kZero + kZero},
  };
  EXPECT_EQ(cases[0].card.size(), 105u);
  expect_single_cards(cases);
}

TEST(DispCards, ThreeValuesThenThreeZeros) {
  const float values[3] = {1.5f, -2.0f, 0.25f};
  const float nan_inf[3] = {NAN, INFINITY, -INFINITY};
  std::vector<CardCase> cases = {
      {"values", [&](int32_t& s) { write_disp(6, values, s); },
       "DISP          7 0.15000000E+01-0.20000000E+01 0.25000000E+00" + kZero + kZero + kZero},
      {"node 0", [&](int32_t& s) { write_disp(0, values, s); },
       "DISP          1 0.15000000E+01-0.20000000E+01 0.25000000E+00" + kZero + kZero + kZero},
      {"not numbers", [&](int32_t& s) { write_disp(9, nan_inf, s); },
       "DISP         10            NaN       Infinity      -Infinity" + kZero + kZero + kZero},
  };
  EXPECT_EQ(cases[0].card.size(), 105u);
  expect_single_cards(cases);
}

TEST(PressCards, FaceNodesInStoredOrder) {
  const int32_t face[3] = {0, 9, 99999};
  const int32_t edges[3] = {INT32_MAX, -1, -2};
  std::vector<CardCase> cases = {
      {"face", [&](int32_t& s) { write_press(face, -1.25f, s); },
       "PRESS         1        10    100000-0.12500000E+01"},
      {"index edges", [&](int32_t& s) { write_press(edges, 0.0f, s); },
       "PRESS**********         0        -1" + kZero},
  };
  EXPECT_EQ(cases[0].card.size(), 50u);
  expect_single_cards(cases);
}

TEST(DirfcCards, DirectionPrintedAsStored) {
  const int32_t dir_0_2[2] = {0, 2};
  const int32_t dir_wide[2] = {-1, INT32_MIN};
  std::vector<CardCase> cases = {
      {"dir (0, 2)", [&](int32_t& s) { write_dirfc(4, dir_0_2, 2.5f, s); },
       "DIRFC         5         0         2 0.25000000E+01"},
      {"dir edges", [&](int32_t& s) { write_dirfc(0, dir_wide, -1.0e-3f, s); },
       "DIRFC         1        -1**********-0.10000000E-02"},
  };
  EXPECT_EQ(cases[0].card.size(), 50u);
  expect_single_cards(cases);
}

TEST(VelCards, NumberAndThreeComponents) {
  const float zeros[3] = {0.0f, 0.0f, 0.0f};
  const float velocity[3] = {1.0f, -0.25f, 100.0f};
  std::vector<CardCase> cases = {
      {"zero", [&](int32_t& s) { write_vel(1, zeros, s); }, "VEL      1" + kZero + kZero + kZero},
      {"values", [&](int32_t& s) { write_vel(3, velocity, s); },
       "VEL      3 0.10000000E+01-0.25000000E+00 0.10000000E+03"},
  };
  EXPECT_EQ(cases[0].card.size(), 55u);
  expect_single_cards(cases);
}

}  // namespace
}  // namespace mkdeck

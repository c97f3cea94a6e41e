// CNTRL (V1 INIT/REST, V2), CNTR2, CNTR3 and CNTPR cards, column by column.
// Expected cards are written field by field, one string literal per field.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "support/card_cases.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::capture_deck;
using test::cards;
using test::CardCase;
using test::check_cases;


// The CNTR2 and CNTR3 cards of the ordinary calls below.
const std::string kCntr2 = "CNTR2" "     0.250" "    1" "  2" "  3" "   4";
const std::string kCntr3 =
    "CNTR3" "     " "    1" "    2" "    3" "    4" "    5" "    6" "    7" "    8";

TEST(ControlCards, CntrlV1) {
  const int32_t first3[3] = {1, 2, 3};
  const int32_t last3[3] = {4, 5, 6};
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto write = [&](int32_t restart) {
    return [=, &first3, &last3](DeckUnit& d, int32_t& s) {
      write_cntrl(d, restart, 5, 1, 0.001f, 1.0f, 100, 20, 1, 0, 100.0f, 3000.0f, 0.5f, 0.25f, 1,
                  2, 3, 4, last3, first3, 7, 8, s);
    };
  };
  const std::string cntrl_tail = "  5" " 1" " 0.100E-02" " 0.100E-02" " 0.100E+01"
                                 "       100" "      20" "               " "1" "1" "0"
                                 "     100." "     3000." "     0.500";
  check_cases({
      {"restart 0: INIT", write(0), {"CNTRL INIT" + cntrl_tail, kCntr2, kCntr3}},
      {"restart 1: REST", write(1), {"CNTRL REST" + cntrl_tail, kCntr2, kCntr3}},
      {"restart -1: REST", write(-1), {"CNTRL REST" + cntrl_tail, kCntr2, kCntr3}},
      {"values too wide, infinities, NaN",
       [&](DeckUnit& d, int32_t& s) {
         write_cntrl(d, 0, 1000, 100, -inf, inf, -123456789, 123456789, 10, -1, 1.0e8f, nan,
                     -0.0004f, -1234567.0f, 123456, 1000, -99, 10000, last3, first3, -1234,
                     12345, s);
       },
       {"CNTRL INIT" "***" "**" " -Infinity" " -Infinity" "  Infinity" "-123456789" "********"
        "               " "1" "*" "*" "*********" "       NaN" "     0.000",
        "CNTR2" "**********" "*****" "***" "-99" "****",
        "CNTR3" "     " "    1" "    2" "    3" "    4" "    5" "    6" "-1234" "12345"}},
  });
}

TEST(ControlCards, CntrlV2) {
  const int32_t first3[3] = {1, 2, 3};
  const int32_t last3[3] = {4, 5, 6};
  const int32_t digits[3] = {2, 0, 1};
  const int32_t wide_digits[3] = {-1, 10, 9};
  check_cases({
      {"restart 1, digits 2 0 1",
       [&](DeckUnit& d, int32_t& s) {
         write_cntrl_v2(d, 1, digits, 5, 0.001f, 100, 20, 1, 100.0f, 0.5f, 0.25f, 1, 2, 3, 4, 3,
                        last3, first3, 7, 8, s);
       },
       {"CNTRL" "1" "2" "0" "1" " " "  5" " 0" " 0.100E-02" " 0.100E-02" " 0.100E+01"
        "       100" "      20" "               " "1" "0" "1" "     100." "     3000."
        "     0.500",
        kCntr2 + "  3", kCntr3}},
      {"one-column fields too wide",
       [&](DeckUnit& d, int32_t& s) {
         write_cntrl_v2(d, 10, wide_digits, 0, 0.0f, 0, 0, 10, -1.0e7f, -0.5f, 0.0f, 0, 0, 0, 0,
                        -100, last3, first3, 0, 0, s);
       },
       {"CNTRL" "*" "*" "*" "9" " " "  0" " 0" " 0.000E+00" " 0.000E+00" " 0.100E+01"
        "         0" "       0" "               " "1" "0" "*" "*********" "     3000."
        "    -0.500",
        "CNTR2" "     0.000" "    0" "  0" "  0" "   0" "***",
        "CNTR3" "     " "    1" "    2" "    3" "    4" "    5" "    6" "    0" "    0"}},
  });
}

TEST(ControlCards, Cntpr) {
  const float zeros[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const float values[6] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  check_cases({
      {"the pipelines' constants", [&](DeckUnit& d, int32_t& s) { write_cntpr(d, 0, 2, zeros, s); },
       {"CNTPR" "   " "0" "2" " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00"
        " 0.000E+00"}},
      {"values in the order 2 1 6 3 4 5", [&](DeckUnit& d, int32_t& s) { write_cntpr(d, 1, 3, values, s); },
       {"CNTPR" "   " "1" "3" " 2.000E+00" " 1.000E+00" " 6.000E+00" " 3.000E+00" " 4.000E+00"
        " 5.000E+00"}},
  });
}

}  // namespace
}  // namespace mkdeck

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


// cntr3_values as stored: the CNTR3 card shows them in this order.
const int32_t kCntr3Values[6] = {1, 2, 3, 4, 5, 6};

// The CNTR2 and CNTR3 cards of the ordinary calls below.
const std::string kCntr2 = "CNTR2" "     0.250" "    1" "  2" "  3" "   4";
// Keyword, five blank columns, the six stored values, then cntr3_i7 and cntr3_i8, each
// right-aligned in five columns: 5 + 5 + 8 × 5 = 50.
const std::string kCntr3 =
    "CNTR3" "     " "    1" "    2" "    3" "    4" "    5" "    6" "    7" "    8";

// write_cntrl writes three cards, CNTRL then CNTR2 then CNTR3. Only restart_flag 0 gives INIT in
// columns 6 to 10; both 1 and -1 give REST.
TEST(ControlCards, CntrlV1) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Builds a writer for one restart flag. The inner lambda copies restart because check_cases
  // calls it after write has returned.
  auto write = [&](int32_t restart) {
    return [=](DeckUnit& d, int32_t& s) {
      // Designated initializers must name the struct's fields in their declaration order.
      write_cntrl(d,
                  {.restart_flag = restart,
                   .cntrl_i3 = 5,
                   .cntrl_i2_plus_1 = 1,
                   .cntrl_e = 0.001f,
                   .cntrl_e3 = 1.0f,
                   .cntrl_i10 = 100,
                   .cntrl_i8 = 20,
                   .cntrl_d1 = 1,
                   .cntrl_d2 = 0,
                   .cntrl_fa = 100.0f,
                   .cntrl_fb = 3000.0f,
                   .cntrl_fc = 0.5f,
                   .cntr2_r = 0.25f,
                   .cntr2_i1 = 1,
                   .cntr2_i2 = 2,
                   .cntr2_i3 = 3,
                   .cntr2_i4 = 4,
                   .cntr3_values = kCntr3Values,
                   .cntr3_i7 = 7,
                   .cntr3_i8 = 8},
                  s);
    };
  };
  // Fields after INIT or REST: cntrl_i3 in 3 columns and cntrl_i2_plus_1 in 2, then cntrl_e twice
  // and cntrl_e3 in E10.3. Next come cntrl_i10 in 10, cntrl_i8 in 8, 15 blanks, a fixed 1, and
  // cntrl_d1 and cntrl_d2 in one column each. Last are cntrl_fa (9 columns) and cntrl_fb (10) with
  // a bare point, and cntrl_fc with three decimals.
  const std::string cntrl_tail = "  5" " 1" " 0.100E-02" " 0.100E-02" " 0.100E+01"
                                 "       100" "      20" "               " "1" "1" "0"
                                 "     100." "     3000." "     0.500";
  check_cases({
      {"restart 0: INIT", write(0), {"CNTRL INIT" + cntrl_tail, kCntr2, kCntr3}},
      {"restart 1: REST", write(1), {"CNTRL REST" + cntrl_tail, kCntr2, kCntr3}},
      {"restart -1: REST", write(-1), {"CNTRL REST" + cntrl_tail, kCntr2, kCntr3}},
      {"values too wide, infinities, NaN",
       [&](DeckUnit& d, int32_t& s) {
         // Overflowing fields fill with asterisks: 1000 in 3 columns, 100 in 2, 123456789 in 8, 10
         // and -1 in one, 1.0e8 in 9, 123456 in 5. -123456789 exactly fits its 10 columns and -99
         // fits its 3. -0.0004 rounds to 0.000 with no sign.
         write_cntrl(d,
                     {.restart_flag = 0,
                      .cntrl_i3 = 1000,
                      .cntrl_i2_plus_1 = 100,
                      .cntrl_e = -inf,
                      .cntrl_e3 = inf,
                      .cntrl_i10 = -123456789,
                      .cntrl_i8 = 123456789,
                      .cntrl_d1 = 10,
                      .cntrl_d2 = -1,
                      .cntrl_fa = 1.0e8f,
                      .cntrl_fb = nan,
                      .cntrl_fc = -0.0004f,
                      .cntr2_r = -1234567.0f,
                      .cntr2_i1 = 123456,
                      .cntr2_i2 = 1000,
                      .cntr2_i3 = -99,
                      .cntr2_i4 = 10000,
                      .cntr3_values = kCntr3Values,
                      .cntr3_i7 = -1234,
                      .cntr3_i8 = 12345},
                     s);
       },
       {"CNTRL INIT" "***" "**" " -Infinity" " -Infinity" "  Infinity" "-123456789" "********"
        "               " "1" "*" "*" "*********" "       NaN" "     0.000",
        "CNTR2" "**********" "*****" "***" "-99" "****",
        "CNTR3" "     " "    1" "    2" "    3" "    4" "    5" "    6" "-1234" "12345"}},
  });
}

// In V2 the five columns that V1 fills with a blank and INIT or REST hold restart_flag, the three
// digits and a blank. The slots of cntrl_i2_plus_1, cntrl_e3, cntrl_d1 and cntrl_fb print a fixed
// 0, 1.0, 0 and 3000. CNTR2 gains cntr2_i5 in three columns after cntr2_i4.
TEST(ControlCards, CntrlV2) {
  const int32_t digits[3] = {2, 0, 1};
  // -1 and 10 each need two columns and overflow to a single asterisk; 9 fits.
  const int32_t wide_digits[3] = {-1, 10, 9};
  check_cases({
      {"restart 1, digits 2 0 1",
       [&](DeckUnit& d, int32_t& s) {
         write_cntrl_v2(d,
                        {.restart_flag = 1,
                         .cntrl_digits = digits,
                         .cntrl_i3 = 5,
                         .cntrl_e = 0.001f,
                         .cntrl_i10 = 100,
                         .cntrl_i8 = 20,
                         .cntrl_d2 = 1,
                         .cntrl_fa = 100.0f,
                         .cntrl_fc = 0.5f,
                         .cntr2_r = 0.25f,
                         .cntr2_i1 = 1,
                         .cntr2_i2 = 2,
                         .cntr2_i3 = 3,
                         .cntr2_i4 = 4,
                         .cntr2_i5 = 3,
                         .cntr3_values = kCntr3Values,
                         .cntr3_i7 = 7,
                         .cntr3_i8 = 8},
                        s);
       },
       {"CNTRL" "1" "2" "0" "1" " " "  5" " 0" " 0.100E-02" " 0.100E-02" " 0.100E+01"
        "       100" "      20" "               " "1" "0" "1" "     100." "     3000."
        "     0.500",
        kCntr2 + "  3", kCntr3}},
      {"one-column fields too wide",
       [&](DeckUnit& d, int32_t& s) {
         // restart_flag 10 and cntrl_d2 10 overflow one column, cntrl_fa -1.0e7 overflows its
         // nine, and cntr2_i5 -100 overflows its three. cntrl_fc -0.5 prints as -0.500.
         write_cntrl_v2(d,
                        {.restart_flag = 10,
                         .cntrl_digits = wide_digits,
                         .cntrl_i3 = 0,
                         .cntrl_e = 0.0f,
                         .cntrl_i10 = 0,
                         .cntrl_i8 = 0,
                         .cntrl_d2 = 10,
                         .cntrl_fa = -1.0e7f,
                         .cntrl_fc = -0.5f,
                         .cntr2_r = 0.0f,
                         .cntr2_i1 = 0,
                         .cntr2_i2 = 0,
                         .cntr2_i3 = 0,
                         .cntr2_i4 = 0,
                         .cntr2_i5 = -100,
                         .cntr3_values = kCntr3Values,
                         .cntr3_i7 = 0,
                         .cntr3_i8 = 0},
                        s);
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

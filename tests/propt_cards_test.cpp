// PROPT cards in every form, TRSTB and truss table point cards, column by
// column. Expected cards are written field by field, one string literal per field.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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


// Two elements: the first with properties 1.0 ... 12.0 (property 07 the
// integer 3), codes 1 and 2, group 4; the second with digits too wide for
// their column.
struct Elements {
  // Each vector holds one value per element, index 0 for the first element and 1 for the second;
  // v1 and v2 hand out pointers into these vectors, so the Elements object must outlive every
  // writer call that uses them.
  std::vector<int32_t> code1 = {1, 0};
  // Group 4 fits the one-column group field of a V2 card; group 10 needs two columns and prints as
  // '*'.
  std::vector<int32_t> group = {4, 10};
  // The second element's code2 of 10, like its prop07 of -1, needs two columns, so its one-column
  // field prints '*'.
  std::vector<int32_t> code2 = {2, 10};
  // -123.456 checks rounding to four significant digits: it prints as -1.235E+02.
  std::vector<float> prop01 = {1.0f, -123.456f}, prop02 = {2.0f, 210000.0f}, prop03 = {3.0f, 0.0f},
                     prop04 = {4.0f, 0.0f}, prop05 = {5.0f, 0.0f}, prop06 = {6.0f, 0.0f};
  std::vector<int32_t> prop07 = {3, -1};
  std::vector<float> prop08 = {8.0f, 0.0f}, prop09 = {9.0f, 0.0f}, prop10 = {10.0f, 0.0f},
                     prop11 = {11.0f, 0.0f}, prop12 = {12.0f, 0.0f};

  // Fills the V1 view with code1, code2 and properties 01 to 10; `count` says how many elements
  // the writer reads, so 0 or 1 uses only a prefix of the two-element arrays.
  ElementProperties v1(int32_t count) const {
    return {.count = count,
            .code1 = code1.data(),
            .code2 = code2.data(),
            .prop01 = prop01.data(),
            .prop02 = prop02.data(),
            .prop03 = prop03.data(),
            .prop04 = prop04.data(),
            .prop05 = prop05.data(),
            .prop06 = prop06.data(),
            .prop07 = prop07.data(),
            .prop08 = prop08.data(),
            .prop09 = prop09.data(),
            .prop10 = prop10.data()};
  }
  // The V2 view adds group and gives properties 11 and 12 instead of 08 and 09; the designators
  // must follow the struct's member order in C++, which is why prop10 comes last here.
  ElementPropertiesV2 v2(int32_t count) const {
    return {.count = count,
            .code1 = code1.data(),
            .group = group.data(),
            .code2 = code2.data(),
            .prop01 = prop01.data(),
            .prop02 = prop02.data(),
            .prop03 = prop03.data(),
            .prop04 = prop04.data(),
            .prop05 = prop05.data(),
            .prop06 = prop06.data(),
            .prop07 = prop07.data(),
            .prop11 = prop11.data(),
            .prop12 = prop12.data(),
            .prop10 = prop10.data()};
  }
};

TEST(ProptCards, NineValueV1) {
  const Elements e;
  // Returns a writer for `count` solids; the inner lambda copies count but refers to `e`, which
  // lives until check_cases has run every case.
  auto solid = [&](int32_t count) {
    return [&, count](DeckUnit& d, int32_t& s) { write_propt_solid(d, e.v1(count), s); };
  };
  // V1 card, column by column: PROPT, code1, a blank where V2 has the group, code2, prop07, the
  // kind digit (2 for a solid, 1 for a shell), the ten-column element number, then properties 02,
  // 01, 06, 03, 04, 05, 08, 09, 10.
  check_cases({
      {"solid", solid(2),
       {"PROPT" "1" " " "2" "3" "2" "         1" " 2.000E+00" " 1.000E+00" " 6.000E+00"
        " 3.000E+00" " 4.000E+00" " 5.000E+00" " 8.000E+00" " 9.000E+00" " 1.000E+01",
        "PROPT" "0" " " "*" "*" "2" "         2" " 2.100E+05" "-1.235E+02" " 0.000E+00"
        " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00"}},
      {"shell", [&](DeckUnit& d, int32_t& s) { write_propt_shell(d, e.v1(1), s); },
       {"PROPT" "1" " " "2" "3" "1" "         1" " 2.000E+00" " 1.000E+00" " 6.000E+00"
        " 3.000E+00" " 4.000E+00" " 5.000E+00" " 8.000E+00" " 9.000E+00" " 1.000E+01"}},
      {"no solids", solid(0), {}},
      {"no shells",
       [](DeckUnit& d, int32_t& s) {
         // A count of -1 with every array null must write no card, the same as a count of zero.
         write_propt_shell(d,
                           {.count = -1,
                            .code1 = nullptr,
                            .code2 = nullptr,
                            .prop01 = nullptr,
                            .prop02 = nullptr,
                            .prop03 = nullptr,
                            .prop04 = nullptr,
                            .prop05 = nullptr,
                            .prop06 = nullptr,
                            .prop07 = nullptr,
                            .prop08 = nullptr,
                            .prop09 = nullptr,
                            .prop10 = nullptr},
                           s);
       },
       {}},
  });
}

// V2 prints properties 11 and 12 where V1 prints 08 and 09.
TEST(ProptCards, NineValueV2) {
  const Elements e;
  auto write = [&](bool shell, int32_t count) {
    return [&, shell, count](DeckUnit& d, int32_t& s) {
      // Both writers have the same signature, so the conditional yields one function pointer for
      // either element kind.
      auto writer = shell ? write_propt_shell_v2 : write_propt_solid_v2;
      writer(d, e.v2(count), s);
    };
  };
  // Group 10 of the second element fills column 7 with '*', as code2 and prop07 do.
  check_cases({
      {"solid, group in column 7", write(false, 2),
       {"PROPT" "1" "4" "2" "3" "2" "         1" " 2.000E+00" " 1.000E+00" " 6.000E+00"
        " 3.000E+00" " 4.000E+00" " 5.000E+00" " 1.100E+01" " 1.200E+01" " 1.000E+01",
        "PROPT" "0" "*" "*" "*" "2" "         2" " 2.100E+05" "-1.235E+02" " 0.000E+00"
        " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00" " 0.000E+00"}},
      {"shell", write(true, 1),
       {"PROPT" "1" "4" "2" "3" "1" "         1" " 2.000E+00" " 1.000E+00" " 6.000E+00"
        " 3.000E+00" " 4.000E+00" " 5.000E+00" " 1.100E+01" " 1.200E+01" " 1.000E+01"}},
      {"no solids", write(false, 0), {}},
      {"no shells", write(true, 0), {}},
  });
}

// Each gap takes three values from `values` (gap k reads entries 3k to 3k+2) and one from
// `value4`; the card prints them in that order after PROPT, two blank columns, 0, a blank and kind
// digit 3.
TEST(ProptCards, Gap) {
  const std::vector<float> values = {1.0f, 2.0f, 3.0f, 0.5f, -0.25f, 0.0f};
  const std::vector<float> value4 = {4.0f, 1.0e-4f};
  check_cases({
      {"two gaps",
       [&](DeckUnit& d, int32_t& s) {
         // 1.0e-4 must print as 1.000E-04 and -0.25 as -2.500E-01, each in ten columns.
         write_propt_gap(d, {.count = 2, .gap_values = values.data(), .gap_value4 = value4.data()}, s);
       },
       {"PROPT" "  " "0" " " "3" "         1" " 1.000E+00" " 2.000E+00" " 3.000E+00"
        " 4.000E+00",
        "PROPT" "  " "0" " " "3" "         2" " 5.000E-01" "-2.500E-01" " 0.000E+00"
        " 1.000E-04"}},
      {"no gaps",
       [](DeckUnit& d, int32_t& s) {
         // With a count of zero the writer writes nothing; the arrays here are null.
         write_propt_gap(d, {.count = 0, .gap_values = nullptr, .gap_value4 = nullptr}, s);
       },
       {}},
  });
}

// A rubber solid's card: properties 03, 04, 06, 01, twenty blank columns, 11, 12.
TEST(ProptCards, Rubber) {
  // The second rubber solid is all zeros except prop12 = -1, so the last field is checked with a
  // negative value.
  const std::vector<int32_t> code1 = {1, 0}, group = {2, 0};
  const std::vector<float> prop01 = {1.0f, 0.0f}, prop03 = {3.0f, 0.0f}, prop04 = {4.0f, 0.0f},
                           prop06 = {6.0f, 0.0f}, prop11 = {11.0f, 0.0f}, prop12 = {12.0f, -1.0f};
  auto write = [&](int32_t count) {
    return [&, count](DeckUnit& d, int32_t& s) {
      // Rubber cards carry code1 in column 6, group in column 7, a fixed 0 in column 8, a blank,
      // then kind digit 4 in column 10.
      write_propt_rubber(d,
                         {.count = count,
                          .code1 = code1.data(),
                          .group = group.data(),
                          .prop01 = prop01.data(),
                          .prop03 = prop03.data(),
                          .prop04 = prop04.data(),
                          .prop06 = prop06.data(),
                          .prop11 = prop11.data(),
                          .prop12 = prop12.data()},
                         s);
    };
  };
  check_cases({
      {"properties 03 04 06 01, twenty blanks, 11 12", write(2),
       {"PROPT" "1" "2" "0" " " "4" "         1" " 3.000E+00" " 4.000E+00" " 6.000E+00"
        " 1.000E+00" "                    " " 1.100E+01" " 1.200E+01",
        "PROPT" "0" "0" "0" " " "4" "         2" " 0.000E+00" " 0.000E+00" " 0.000E+00"
        " 0.000E+00" "                    " " 0.000E+00" "-1.000E+00"}},
      {"no rubber solids", write(0), {}},
  });
}

TEST(ProptCards, Truss) {
  // The code field is four columns wide: 12 and 0 are right-aligned, -999 fills it exactly with
  // its sign, and 10000 needs five columns, so it prints as ****; kind digit 5 follows.
  const std::vector<int32_t> codes = {12, -999, 10000, 0};
  check_cases({
      {"four-column code",
       [&](DeckUnit& d, int32_t& s) { write_propt_truss(d, {.count = 4, .codes = codes.data()}, s); },
       {"PROPT" "  12" "5" "         1",
        "PROPT" "-999" "5" "         2",
        "PROPT" "****" "5" "         3",
        "PROPT" "   0" "5" "         4"}},
      {"no trusses", [](DeckUnit& d, int32_t& s) { write_propt_truss(d, {.count = 0, .codes = nullptr}, s); },
       {}},
  });
}

TEST(ProptCards, TrussTable) {
  // Each point is two 15-column reals on one card, so four values give two point cards; 1.0e100
  // and -1.5e-200 have three-digit exponents, and the E gives up its column to keep the field at
  // 15.
  const std::vector<double> points = {1.0e100, -2.5, 0.0, -1.5e-200};
  // write_trstb takes the table number, the point count and the point array; the TRSTB card prints
  // both numbers in five columns each, even a negative count.
  check_cases({
      {"two points", [&](DeckUnit& d, int32_t& s) { write_trstb(d, 1, 2, points.data(), s); },
       {"TRSTB" "    1" "    2",
        " 1.00000000+100" "-2.50000000E+00",
        " 0.00000000E+00" "-1.50000000-200"}},
      {"no points: TRSTB alone", [](DeckUnit& d, int32_t& s) { write_trstb(d, 2, 0, nullptr, s); },
       {"TRSTB" "    2" "    0"}},
      {"negative point count: TRSTB alone", [](DeckUnit& d, int32_t& s) { write_trstb(d, 3, -1, nullptr, s); },
       {"TRSTB" "    3" "   -1"}},
  });
}

}  // namespace
}  // namespace mkdeck

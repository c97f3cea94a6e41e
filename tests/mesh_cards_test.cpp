// TITLE, CNTND/NODE, CNTEL, SOLID/RUBB, SHELL, GAP and TRUSS cards, column by
// column. Expected cards are written field by field, one string literal per field.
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


// The two title writers differ only in the version tag inside the title text, and each writes
// exactly one card.
TEST(MeshCards, Title) {
  check_cases({
      {"V1", [](DeckUnit& d, int32_t& s) { write_title(d, s); },
       {"TITLE" " QXv1.0 for OSTERVALE MODELER V11.0"}},
      {"V2", [](DeckUnit& d, int32_t& s) { write_title_v2(d, s); },
       {"TITLE" " QXv2.0 for OSTERVALE MODELER V11.0"}},
  });
}

TEST(MeshCards, CntndAndNode) {
  // Six floats give two nodes of three coordinates each. Each float is printed as its exact
  // single-precision value in fifteen columns with eight decimals, so -0.1f comes out as
  // -1.00000001E-01 and 123.456f as 1.23456001E+02.
  const std::vector<float> xyz = {1.0f, -0.1f, 0.0f, 123.456f, -1.5f, 210000.0f};
  // Nodes are numbered from 1 in writing order. A count of zero or below still writes the CNTND
  // card with that count but no NODE card, so the coordinate pointer may then be null.
  check_cases({
      {"two nodes", [&](DeckUnit& d, int32_t& s) { write_node(d, 2, xyz.data(), s); },
       {"CNTND     " "         2",
        "NODE " "         1" " 1.00000000E+00" "-1.00000001E-01" " 0.00000000E+00",
        "NODE " "         2" " 1.23456001E+02" "-1.50000000E+00" " 2.10000000E+05"}},
      {"no nodes: CNTND alone", [](DeckUnit& d, int32_t& s) { write_node(d, 0, nullptr, s); },
       {"CNTND     " "         0"}},
      {"negative count: CNTND alone", [](DeckUnit& d, int32_t& s) { write_node(d, -3, nullptr, s); },
       {"CNTND     " "        -3"}},
  });
}

TEST(MeshCards, Cntel) {
  // Each count fills a right-aligned field of ten columns after the five-column keyword; V2 only
  // adds two more counts.
  check_cases({
      {"V1 three counts", [](DeckUnit& d, int32_t& s) { write_cntel(d, 10, 4, 2, s); },
       {"CNTEL" "        10" "         4" "         2"}},
      {"V2 five counts", [](DeckUnit& d, int32_t& s) { write_cntel_v2(d, 7, 0, 5, 3, 1, s); },
       {"CNTEL" "         7" "         0" "         5" "         3" "         1"}},
  });
}

TEST(MeshCards, SolidAndRubb) {
  // Interleaved flags; any non-zero flag means rubber. The last element has
  // indices that wrap or fill the field.
  const std::vector<int32_t> flags = {0, 1, 0, -5};
  // Each element takes four zero-based node indices, written plus one. The last row traces the
  // edge cases: 999999999 becomes 1000000000, which fills the ten columns exactly; -1 becomes 0;
  // the largest int32 plus one no longer fits, and the field is filled with asterisks.
  const std::vector<int32_t> nodes = {0, 1, 2,  3,  4,         5,  6,
                                      7, 8, 9, 10, 11, 999999999, -1,
                                      std::numeric_limits<int32_t>::max(), 12};
  const std::vector<int32_t> all_ordinary = {0, 0};
  // SOLID and RUBB cards are numbered separately, each from 1, so the interleaved case gives SOLID
  // 1, RUBB 1, SOLID 2, RUBB 2. Only SOLID cards carry the trailing five-column 4. With no solids
  // nothing at all is written.
  check_cases({
      {"interleaved flags", [&](DeckUnit& d, int32_t& s) { write_solid(d, 4, flags.data(), nodes.data(), nullptr, s); },
       {"SOLID" "         1" "         1" "         2" "         3" "         4" "    4",
        "RUBB " "         1" "         5" "         6" "         7" "         8",
        "SOLID" "         2" "         9" "        10" "        11" "        12" "    4",
        "RUBB " "         2" "1000000000" "         0" "**********" "        13"}},
      {"all ordinary",
       [&](DeckUnit& d, int32_t& s) { write_solid(d, 2, all_ordinary.data(), nodes.data(), nullptr, s); },
       {"SOLID" "         1" "         1" "         2" "         3" "         4" "    4",
        "SOLID" "         2" "         5" "         6" "         7" "         8" "    4"}},
      {"no solids", [](DeckUnit& d, int32_t& s) { write_solid(d, 0, nullptr, nullptr, nullptr, s); }, {}},
  });
}

TEST(MeshCards, Shell) {
  // Each shell takes three zero-based nodes, written plus one in the order first, third, second:
  // 9, 7, 8 becomes 10, 9, 8.
  const std::vector<int32_t> nodes = {0, 1, 2, 9, 7, 8};
  // Each shell has one parameter, printed in ten columns with a 0.ddd mantissa: -1234.5 becomes
  // -0.123E+04 and 0.25 becomes 0.250E+00.
  const std::vector<float> param = {0.25f, -1234.5f};
  // A negative count writes no card, just as zero does.
  check_cases({
      {"nodes first, third, second",
       [&](DeckUnit& d, int32_t& s) { write_shell(d, 2, nodes.data(), param.data(), s); },
       {"SHELL" "         1" "         1" "         3" "         2" "    3" " 0.250E+00",
        "SHELL" "         2" "        10" "         9" "         8" "    3" "-0.123E+04"}},
      {"no shells", [](DeckUnit& d, int32_t& s) { write_shell(d, -1, nullptr, nullptr, s); }, {}},
  });
}

TEST(MeshCards, Gap) {
  const std::vector<int32_t> nodes = {0, 1, 4, 2};
  const std::vector<float> param = {0.5f, 0.001f};
  const std::vector<float> vec = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f};
  // V2 takes six nodes per gap and writes each plus one with no gap number, so 10 to 60 become 11
  // to 61.
  const std::vector<int32_t> nodes6 = {0, 1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 60};
  // In V1 each gap number is the given first number plus the gap's position counted from 1, so 10
  // gives 11. Each card then holds the gap's two nodes plus one, its parameter and its three
  // vector components; 0.001f prints as 1.00000005E-03.
  check_cases({
      {"V1 numbered from 1",
       [&](DeckUnit& d, int32_t& s) { write_gap(d, 0, 2, nodes.data(), param.data(), vec.data(), s); },
       {"GAP  " "         1" "         1" "         2"
        " 5.00000000E-01" " 1.00000000E+00" " 0.00000000E+00" " 0.00000000E+00",
        "GAP  " "         2" "         5" "         3"
        " 1.00000005E-03" " 0.00000000E+00" " 0.00000000E+00" "-1.00000000E+00"}},
      {"V1 first number added",
       [&](DeckUnit& d, int32_t& s) { write_gap(d, 10, 1, nodes.data(), param.data(), vec.data(), s); },
       {"GAP  " "        11" "         1" "         2"
        " 5.00000000E-01" " 1.00000000E+00" " 0.00000000E+00" " 0.00000000E+00"}},
      {"V2 six nodes, no number", [&](DeckUnit& d, int32_t& s) { write_gap_v2(d, 2, nodes6.data(), s); },
       {"GAP  " "         1" "         2" "         3" "         4" "         5" "         6",
        "GAP  " "        11" "        21" "        31" "        41" "        51" "        61"}},
      {"V1 no gaps", [](DeckUnit& d, int32_t& s) { write_gap(d, 0, 0, nullptr, nullptr, nullptr, s); }, {}},
      {"V2 no gaps", [](DeckUnit& d, int32_t& s) { write_gap_v2(d, 0, nullptr, s); }, {}},
  });
}

TEST(MeshCards, Truss) {
  const std::vector<int32_t> nodes = {0, 1, 5, 3};
  // Truss numbers start after the given first number: 2147483646 gives 2147483647 for the first
  // truss. The second truss's number goes past the largest int32, no longer fits ten columns, and
  // shows as asterisks.
  check_cases({
      {"numbered from 1", [&](DeckUnit& d, int32_t& s) { write_truss(d, 0, 2, nodes.data(), s); },
       {"TRUSS" "         1" "         1" "         2",
        "TRUSS" "         2" "         6" "         4"}},
      {"number wraps past the largest int32",
       [&](DeckUnit& d, int32_t& s) { write_truss(d, 2147483646, 2, nodes.data(), s); },
       {"TRUSS" "2147483647" "         1" "         2",
        "TRUSS" "**********" "         6" "         4"}},
      {"no trusses", [](DeckUnit& d, int32_t& s) { write_truss(d, 0, 0, nullptr, s); }, {}},
  });
}

}  // namespace
}  // namespace mkdeck

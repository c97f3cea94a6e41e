/*
 * Writes each body-block card into a captured DeckUnit and compares the lines with fixed text.
 * expect_decks runs every named case, passing the writer an int32_t by reference. The cases cover
 * NBODY, BODY with one CSURF per face, both CBODY forms and END, including values too wide for
 * their field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deck/cards.h"
#include "support/card_cases.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::capture_deck;
using test::cards;
using test::CardCase;
using test::expect_decks;


// -10000 does not fit the five-character field, so it is written as stars.
TEST(BodyCards, NbodyCard) {
  expect_decks({
      {"two", [](DeckUnit& d, int32_t& s) { write_nbody(d, 2, s); }, {"NBODY    2"}},
      {"too wide", [](DeckUnit& d, int32_t& s) { write_nbody(d, -10000, s); }, {"NBODY*****"}},
  });
}

TEST(BodyCards, BodyThenCsurfWithSecondAndThirdNodeSwapped) {
  // Three 0-based node indices per face; CSURF prints each plus one in the order first, third,
  // second, so {9, 19, 29} gives 10 30 20, and from faces + 6 INT32_MAX prints as stars and -1 as
  // 0.
  const int32_t faces[9] = {0, 1, 2, 9, 19, 29, INT32_MAX, -1, 41};
  expect_decks({
      {"id 0, two faces", [&](DeckUnit& d, int32_t& s) { write_body(d, 0, 2, faces, s); },
       {"BODY     0         2", "CSURF         1         3         2",
        "CSURF        10        30        20"}},
      {"no faces", [&](DeckUnit& d, int32_t& s) { write_body(d, 5, 0, faces, s); }, {"BODY     5         0"}},
      {"negative face count", [&](DeckUnit& d, int32_t& s) { write_body(d, -3, -1, faces, s); },
       {"BODY    -3        -1"}},
      {"index edges", [&](DeckUnit& d, int32_t& s) { write_body(d, 12345, 1, faces + 6, s); },
       {"BODY 12345         1", "CSURF**********        42         0"}},
  });
}

// V1 writes both integers as given, negative too; V2 adds two reals with three significant digits,
// -1.5 as -0.150E+01.
TEST(BodyCards, CbodyBothForms) {
  expect_decks({
      {"V1", [](DeckUnit& d, int32_t& s) { write_cbody(d, 1, 2, s); }, {"CBODY    1    2"}},
      {"V1 as stored", [](DeckUnit& d, int32_t& s) { write_cbody(d, 0, -7, s); }, {"CBODY    0   -7"}},
      {"V2", [](DeckUnit& d, int32_t& s) { write_cbody_v2(d, 1, 2, 0.5f, 0.0f, s); },
       {"CBODY    1    2 0.500E+00 0.000E+00"}},
      // 12345.6 as a real32 is 12345.599609375.
      {"V2 values", [](DeckUnit& d, int32_t& s) { write_cbody_v2(d, -7, 12, -1.5f, 12345.6f, s); },
       {"CBODY   -7   12-0.150E+01 0.123E+05"}},
  });
}

TEST(BodyCards, EndCard) {
  expect_decks({{"end", [](DeckUnit& d, int32_t& s) { write_end(d, s); }, {"END  "}}});
}

}  // namespace
}  // namespace mkdeck

/*
 * Checks the cards written for load steps: the KUKAN table at three value-step pairs to a card,
 * the NGLD and NLOAD headers, and one TBLLD card per table point. Each case starts status at 1 and
 * expects 0 back, comparing what capture_deck records with the lines joined by cards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deck/cards.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::capture_deck;
using test::cards;

// The KUKAN table of these tests: entry i (1-based) holds value i and step 10 i.
// Each pair's text: the value in E15.7, the step in I10.
const std::string kPair[14] = {
    "",
    "  0.1000000E+01        10",  // entry 1, never written
    "  0.2000000E+01        20",
    "  0.3000000E+01        30",
    "  0.4000000E+01        40",
    "  0.5000000E+01        50",
    "  0.6000000E+01        60",
    "  0.7000000E+01        70",
    "  0.8000000E+01        80",
    "  0.9000000E+01        90",
    "  0.1000000E+02       100",
    "  0.1100000E+02       110",
    "  0.1200000E+02       120",
    "  0.1300000E+02       130",
};
// An absent pair's place is filled with 20 blanks, not the 25 columns a pair takes, so cards of
// one or two pairs are shorter.
const std::string kSkip20 = "                    ";
const std::string kSkip40 = kSkip20 + kSkip20;

std::string three(int first) {
  return "KUKAN" + kPair[first] + kPair[first + 1] + kPair[first + 2] + " ";
}
std::string two(int first) { return "KUKAN" + kPair[first] + kPair[first + 1] + kSkip20 + " "; }
std::string one(int first) { return "KUKAN" + kPair[first] + kSkip40 + " "; }

TEST(KukanCards, SplitsTheTableIntoCardsOfThreePairs) {
  struct Case {
    int32_t count;
    std::vector<std::string> cards;
    std::vector<size_t> lengths;
  };
  // Only entries 2 to count are written, three to a card. Counts 0 and 1 give no card, 5 gives
  // entries 2 to 4 and then 5, and 13 fills four cards; 14 and negative counts give none.
  const Case cases[] = {
      {0, {}, {}},
      {1, {}, {}},
      {2, {one(2)}, {71}},
      {3, {two(2)}, {76}},
      {4, {three(2)}, {81}},
      {5, {three(2), one(5)}, {81, 71}},
      {6, {three(2), two(5)}, {81, 76}},
      {7, {three(2), three(5)}, {81, 81}},
      {11, {three(2), three(5), three(8), one(11)}, {81, 81, 81, 71}},
      {13, {three(2), three(5), three(8), three(11)}, {81, 81, 81, 81}},
      {14, {}, {}},
      {-3, {}, {}},
  };
  float values[14];
  int32_t steps[14];
  for (int i = 0; i < 14; ++i) {
    values[i] = static_cast<float>(i + 1);
    steps[i] = 10 * (i + 1);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Checks the expected strings first: 5 + 3 × 25 + 1 = 81 columns for three pairs, 76 for two
    // and 71 for one.
    ASSERT_EQ(c.cards.size(), c.lengths.size());
    for (size_t k = 0; k < c.cards.size(); ++k) EXPECT_EQ(c.cards[k].size(), c.lengths[k]);
    // Starting at 1 makes a writer that leaves status alone fail the check below.
    int32_t status = 1;
    std::string deck = capture_deck([&](DeckUnit& d) { write_kukan(d, c.count, values, steps, status); });
    EXPECT_EQ(deck, cards(c.cards));
    EXPECT_EQ(status, 0);
  }
}

TEST(KukanCards, PairsCarryTheirOwnValuesAndSteps) {
  // Entry 1 holds 99 and 999, values that would stand out, so their absence shows the first entry
  // is skipped.
  const float values[3] = {99.0f, -0.5f, 1234.5f};
  const int32_t steps[3] = {999, -3, 7};
  int32_t status = 1;
  std::string deck = capture_deck([&](DeckUnit& d) { write_kukan(d, 3, values, steps, status); });
  EXPECT_EQ(deck, cards({"KUKAN -0.5000000E+00        -3  0.1234500E+04         7"
                         "                     "}));
  EXPECT_EQ(status, 0);
}

TEST(LoadStepCards, CountAndStepHeaders) {
  struct Case {
    const char* name;
    void (*write)(DeckUnit&, int32_t&);
    std::string card;
  };
  // NGLD's count has five columns, so -12345 prints as asterisks; NLOAD's last field has ten, too
  // few for the eleven characters of INT32_MIN.
  const Case cases[] = {
      {"ngld 0", [](DeckUnit& d, int32_t& s) { write_ngld(d, 0, s); }, "NGLD     0"},
      {"ngld 3", [](DeckUnit& d, int32_t& s) { write_ngld(d, 3, s); }, "NGLD     3"},
      {"ngld too wide", [](DeckUnit& d, int32_t& s) { write_ngld(d, -12345, s); }, "NGLD *****"},
      {"nload empty", [](DeckUnit& d, int32_t& s) { write_nload(d, 1, 0, 0, s); }, "NLOAD    1    0         0"},
      {"nload", [](DeckUnit& d, int32_t& s) { write_nload(d, 2, 12, 345, s); }, "NLOAD    2   12       345"},
      {"nload wide", [](DeckUnit& d, int32_t& s) { write_nload(d, 99999, -9999, INT32_MIN, s); },
       "NLOAD99999-9999**********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 1;
    EXPECT_EQ(capture_deck([&](DeckUnit& d) { c.write(d, status); }), cards({c.card}));
    EXPECT_EQ(status, 0);
  }
}

TEST(TblldCards, OneCardPerPointInOrder) {
  const float a[3] = {0.0f, 1.0f, 0.3f};
  const float b[3] = {0.5f, -100.0f, 1.0e-5f};
  struct Case {
    int32_t count;
    std::vector<std::string> cards;
  };
  // Counts of zero or below give no card; each point prints its a and b values in E15.7.
  const Case cases[] = {
      {-1, {}},
      {0, {}},
      {1, {"TBLLD  0.0000000E+00  0.5000000E+00"}},
      {3,
       {"TBLLD  0.0000000E+00  0.5000000E+00", "TBLLD  0.1000000E+01 -0.1000000E+03",
        "TBLLD  0.3000000E+00  0.1000000E-04"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    int32_t status = 1;
    EXPECT_EQ(capture_deck([&](DeckUnit& d) { write_tblld(d, c.count, a, b, status); }), cards(c.cards));
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace mkdeck

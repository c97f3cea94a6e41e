// Decks as a hand edits them: fields in any form the solver's read takes
// (exponents with D, without a letter, values left-aligned, blanks inside,
// INF and NAN in any case) read as the solver reads them, and where that
// differs from what the text suggests (implied decimals, a scale factor, a
// blank field, a value beyond a real32) each such field is noted with its
// line and columns. Negative counts read as no cards, as mkdeck writes them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "reader/deck.h"
#include "support/model_fixtures.h"
#include "tools/box_model.h"
#include "support/test_support.h"

namespace mkdeck::test {
namespace {

using reader::Deck;
using reader::Family;
using reader::ReadError;

std::vector<std::string> split_lines(const std::string& deck) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < deck.size();) {
    const size_t end = deck.find("\r\n", at);
    lines.push_back(deck.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::vector<std::string> sample_lines() {
  const Conversion run = convert_model(sample_v2_model());
  EXPECT_EQ(run.process.exit_status, 0) << run.log;
  return split_lines(run.deck);
}

// The records of the deck of the V2 box model of n^3 cubes; none when it
// does not convert.
std::vector<std::string> box_deck_lines(int n) {
  Model m;
  EXPECT_EQ(make_box_model(n, 1, m), 1);
  const Conversion run = convert_model(m);
  EXPECT_EQ(run.process.exit_status, 0) << run.log;
  return run.process.exit_status == 0 ? split_lines(run.deck) : std::vector<std::string>{};
}

// Replaces the columns first..first+text.size()-1 (1-based) of line `line`.
void edit(std::vector<std::string>& lines, int64_t line, size_t first, const std::string& text) {
  lines[static_cast<size_t>(line - 1)].replace(first - 1, text.size(), text);
}

TEST(HandEditedDecks, ReadAsTheSolverReadsThem) {
  std::vector<std::string> l = sample_lines();
  ASSERT_EQ(l[2].substr(0, 16), "NODE          1 ");
  // Node 1 (line 3): forms whose value is what they show.
  edit(l, 3, 16, "1.5D+00        ");  // x: a D exponent, left-aligned
  edit(l, 3, 31, "     2.5 +01   ");  // y: an exponent without its letter, blanks inside
  edit(l, 3, 46, "           -inf");  // z
  // Node 2 (line 4): forms the solver reads otherwise than they look.
  edit(l, 4, 16, "1E5            ");  // x: no point, so 8 implied decimals
  edit(l, 4, 31, "             15");  // y: no point and no exponent
  edit(l, 4, 46, "   1.5         ");  // z: no exponent, so the scale factor applies
  // Node 3 (line 5): a blank field, a value beyond every real32.
  edit(l, 5, 16, "               ");
  edit(l, 5, 31, "      3.403E+38");
  // CNTR3: integers left-aligned and with blanks inside.
  size_t cntr3 = 0;
  while (l[cntr3].compare(0, 5, "CNTR3") != 0) ++cntr3;
  edit(l, static_cast<int64_t>(cntr3) + 1, 11, "1    ");
  edit(l, static_cast<int64_t>(cntr3) + 1, 16, " 2 0 ");

  Deck deck;
  ReadError error;
  ASSERT_EQ(reader::read_deck_bytes(join(l), deck, error), 1) << error.text();
  const auto& xyz = deck.rows(Family::kNodes).reals("xyz");
  EXPECT_EQ(xyz[0], 1.5);
  EXPECT_EQ(xyz[1], 25.0);
  EXPECT_EQ(xyz[2], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(xyz[3], 0.001);
  EXPECT_EQ(xyz[4], 1.5e-8);
  EXPECT_EQ(xyz[5], 0.15);
  EXPECT_EQ(xyz[6], 0.0);
  EXPECT_EQ(xyz[7], 3.403e38);
  const auto& cntr3_values = deck.rows(Family::kCntr3).ints("cntr3_values");
  EXPECT_EQ(cntr3_values[0], 1);
  EXPECT_EQ(cntr3_values[1], 20);

  const std::string line4 = "line 4, columns ";
  const std::vector<std::string> expected = {
      line4 + "16-30: NODE card, field x: the solver reads \"1E5            \" as 0.001: no decimal point, so "
              "1PE15.8 implies 8 decimals",
      line4 + "31-45: NODE card, field y: the solver reads \"             15\" as 1.5e-08: no decimal point and no "
              "exponent, so 1PE15.8 implies 8 decimals and its scale factor divides by 10",
      line4 + "46-60: NODE card, field z: the solver reads \"   1.5         \" as 0.15: no exponent, so the scale "
              "factor of 1PE15.8 divides it by 10",
      "line 5, columns 16-30: NODE card, field x: the solver reads \"               \" as 0: the field is blank",
      "line 5, columns 31-45: NODE card, field y: the solver reads \"      3.403E+38\" as Infinity: beyond the "
      "range of real32",
  };
  ASSERT_EQ(deck.summary.notes.count, static_cast<int64_t>(expected.size()));
  ASSERT_EQ(deck.summary.notes.first.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(deck.summary.notes.first[k].text(), expected[k]);
}

// The notes of a long run of cards, read on several threads, are the same
// and in deck order.
TEST(HandEditedDecks, NotesOfCardsReadOnThreads) {
  std::vector<std::string> l = box_deck_lines(12);
  ASSERT_FALSE(l.empty());
  // Every 97th NODE card's z without its point.
  int64_t edited = 0;
  for (size_t k = 0; k < l.size(); ++k) {
    if (l[k].compare(0, 5, "NODE ") == 0 && k % 97 == 0) {
      l[k].replace(45, 15, "              7");
      ++edited;
    }
  }
  ASSERT_GT(edited, 20);
  Deck one, four;
  ReadError error;
  reader::ReadOptions options;
  options.threads = 1;
  ASSERT_EQ(reader::read_deck_bytes(join(l), one, error, options), 1) << error.text();
  options.threads = 4;
  options.cards_per_thread = 64;
  ASSERT_EQ(reader::read_deck_bytes(join(l), four, error, options), 1) << error.text();
  EXPECT_EQ(one.summary.notes.count, edited);
  ASSERT_EQ(four.summary.notes.count, edited);
  for (size_t k = 0; k < one.summary.notes.first.size(); ++k) {
    EXPECT_EQ(one.summary.notes.first[k].text(), four.summary.notes.first[k].text());
    if (k > 0) {
      EXPECT_LT(one.summary.notes.first[k - 1].line, one.summary.notes.first[k].line);
    }
  }
  EXPECT_EQ(one.rows(Family::kNodes).reals("xyz"), four.rows(Family::kNodes).reals("xyz"));
}

// mkdeck prints a negative count of the blocks it leaves out, and writes no
// card for it: such a deck reads, with the count as printed.
// A long run of PROPT cards prints a few material texts over and over; the
// reader takes a text it has read lately from a memo. Cards whose texts are
// edited (some so that the solver reads them otherwise, which is noted, some
// in another form of the same kind) read each field as the general reader
// reads it alone, and every noted field is noted, however often its text
// repeats.
TEST(HandEditedDecks, RepeatedTextsOfALongRunReadAsEachFieldAlone) {
  std::vector<std::string> l = box_deck_lines(12);
  ASSERT_FALSE(l.empty());
  const reader::FamilySchema& solid_propt = *reader::family_schema(reader::Dialect::kV2, Family::kSolidPropt);
  std::string_view kind_digit;
  for (const reader::CardItem& item : solid_propt.cards[0].items) {
    if (item.name == "kind digit") kind_digit = item.text;
  }
  std::vector<size_t> propt;  // lines of the solids' PROPT cards
  int64_t noted = 0;
  for (size_t k = 0; k < l.size(); ++k) {
    if (l[k].compare(0, 5, "PROPT") != 0 || l[k].substr(9, 1) != kind_digit) continue;
    const size_t n = propt.size();
    propt.push_back(k);
    if (n % 53 == 0) {
      l[k].replace(20, 10, "       777");  // prop02 without its point
      ++noted;
    } else if (n % 71 == 0) {
      l[k].replace(100, 10, "7.5E+1    ");  // prop10 left-aligned
    } else if (n % 89 == 0) {
      l[k].replace(60, 10, " 1.234E+05");  // prop04: another value
    }
  }
  ASSERT_GT(propt.size(), 5000u);
  for (const int threads : {1, 3}) {
    Deck deck;
    ReadError error;
    reader::ReadOptions options;
    options.threads = threads;
    ASSERT_EQ(reader::read_deck_bytes(join(l), deck, error, options), 1) << error.text();
    EXPECT_EQ(deck.summary.notes.count, noted);
    const reader::Rows& rows = deck.rows(Family::kSolidPropt);
    ASSERT_EQ(rows.count, static_cast<int64_t>(propt.size()));
    for (const reader::CardItem& item : rows.schema->cards[0].items) {
      if (item.kind != reader::ItemKind::kScaled) continue;
      const auto& values = rows.columns[static_cast<size_t>(item.column)].reals;
      const reader::RealEdit edit{item.digits, 1, item.real64};
      for (size_t r = 0; r < propt.size(); ++r) {
        double alone = 0;
        std::string_view problem;
        uint8_t notes = 0;
        ASSERT_EQ(reader::read_real(std::string_view(l[propt[r]]).substr(item.first - 1u, item.width), edit, alone,
                                    problem, notes),
                  reader::FieldRead::kValue);
        ASSERT_EQ(values[r], alone) << "card " << r << ", field " << item.name << ", threads " << threads;
      }
    }
  }
}

TEST(HandEditedDecks, NegativeCountsOfNoCards) {
  Model m = minimal_model(1);
  m.nShell = -2;
  m.nGap6 = -7;
  const Conversion run = convert_model(m);
  ASSERT_EQ(run.process.exit_status, 0) << run.log;
  Deck deck;
  ReadError error;
  ASSERT_EQ(reader::read_deck_bytes(run.deck, deck, error), 1) << error.text();
  EXPECT_EQ(deck.rows(Family::kCntel).ints("shell_count")[0], -2);
  EXPECT_EQ(deck.rows(Family::kShells).count, 0);
  EXPECT_EQ(deck.summary.notes.count, 0);
}

}  // namespace
}  // namespace mkdeck::test

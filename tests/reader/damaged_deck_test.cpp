// Damaged decks are refused with the line, the columns, the card and the
// field of the first fault, never read as something else; an incomplete deck
// is read as far as it goes when that is asked for.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reader/deck.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::test {
namespace {

using reader::Deck;
using reader::Family;
using reader::ReadError;

// Splits the deck into its records without their CR LF; each search starts just past the previous
// pair, and a deck ending in CR LF gives no trailing empty line because the loop stops once `at`
// reaches the size.
std::vector<std::string> split_lines(const std::string& deck) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < deck.size()) {
    const size_t end = deck.find("\r\n", at);
    lines.push_back(deck.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Inverse of split_lines for a deck whose every record ends in CR LF: each line gets its CR LF
// back, the last one included.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The 1-based line of the `nth` (1-based) card that starts with `start`.
int64_t line_of(const std::vector<std::string>& lines, const std::string& start, int nth = 1) {
  for (size_t k = 0; k < lines.size(); ++k) {
    // nth counts down only on lines whose start matches, so nth = 3 returns the third such card;
    // passing a keyword with its trailing blank, as "NODE ", matches the whole five-column keyword
    // field.
    if (lines[k].compare(0, start.size(), start) == 0 && --nth == 0) return static_cast<int64_t>(k) + 1;
  }
  // Records a failure and returns 0 when fewer than nth cards match.
  ADD_FAILURE() << "no card " << start;
  return 0;
}

// The line of the NLOAD card of the load step whose first item starts with
// `item`.
int64_t nload_of(const std::vector<std::string>& lines, const std::string& item) {
  // Walks back from the item's own 1-based line to the nearest line starting with NLOAD; k - 1
  // turns the line number into an index.
  for (int64_t k = line_of(lines, item); k > 0; --k) {
    if (lines[static_cast<size_t>(k - 1)].compare(0, 5, "NLOAD") == 0) return k;
  }
  ADD_FAILURE() << "no NLOAD before " << item;
  return 0;
}

const std::string& sample_deck() {
  // Converted once, on first use, and shared by every test here; each test splits its own copy
  // into lines, so one case's damage never reaches another.
  static const std::string deck = [] {
    const Conversion run = convert_model(sample_v2_model());
    // The conversion must exit with status 0; its log is printed otherwise.
    EXPECT_EQ(run.process.exit_status, 0) << run.log;
    return run.deck;
  }();
  return deck;
}

// One damaged deck and the error the reader must give for it.
struct Damage {
  const char* name;
  // Makes the damaged deck from the lines of the sample; returns the bytes.
  std::function<std::string(std::vector<std::string>&)> damage;
  // Where the reader must find the fault (line 0: the last line + 1).
  std::function<int64_t(const std::vector<std::string>&)> line;
  // First and last 1-based column the error must name; equal when a single column is at fault.
  int first_column;
  int last_column;
  // The card name the error must give: the card that is due, not the one found, as the
  // dropped-card and wrong-keyword cases show.
  const char* card;
  // The field name the error must give; empty for faults of the whole record, such as its length
  // or its line end.
  const char* field;
  const char* problem;  // a part of the problem's text
};

TEST(DamagedDecks, RefusedWithLineColumnsCardAndField) {
  const std::vector<Damage> cases = {
      {"a digit turned into a letter",
       [](auto& l) {
         // Column 21 of the third NODE card lies inside field x, columns 16 to 30, so the error
         // spans that whole field.
         l[static_cast<size_t>(line_of(l, "NODE ", 3) - 1)][20] = 'x';
         return join(l);
       },
       [](const auto& l) { return line_of(l, "NODE ", 3); }, 16, 30, "NODE", "x", "is not a real number"},
      {"a letter in an integer field",
       [](auto& l) {
         // Index 33 is column 34, inside the node 2 field of columns 26 to 35: a letter O where a
         // digit is due.
         l[static_cast<size_t>(line_of(l, "SOLID", 2) - 1)][33] = 'O';
         return join(l);
       },
       [](const auto& l) { return line_of(l, "SOLID", 2); }, 26, 35, "SOLID", "node 2", "is not an integer"},
      {"a card dropped",
       [](auto& l) {
         // Dropping the fifth NODE card leaves eleven, so the reader meets CNTEL where the twelfth
         // NODE card is due and reports the CNTEL line under the NODE card.
         l.erase(l.begin() + line_of(l, "NODE ", 5) - 1);
         return join(l);
       },
       [](const auto& l) { return line_of(l, "CNTEL"); }, 1, 5, "NODE", "keyword",
       "a CNTEL card where NODE card 12 of 12 (CNTND on line 2 announces 12) is due"},
      {"a card too many",
       [](auto& l) {
         // The copy of the second NODE card goes right after it; thirteen NODE cards then stand,
         // and the surplus one is the last, just before CNTEL.
         const int64_t k = line_of(l, "NODE ", 2);
         l.insert(l.begin() + k, l[static_cast<size_t>(k - 1)]);
         return join(l);
       },
       [](const auto& l) { return line_of(l, "CNTEL") - 1; }, 1, 5, "NODE", "keyword",
       "one NODE card more than the 12 that CNTND on line 2 announces"},
      {"END missing",
       [](auto& l) {
         // Without END the fault lies one past the last line, hence size() + 1 of the shortened
         // lines.
         l.pop_back();
         return join(l);
       },
       [](const auto& l) { return static_cast<int64_t>(l.size()) + 1; }, 1, 5, "END", "",
       "the deck ends before its END card (an incomplete run): VEL, SPLNK, NBODY, CBODY or END card is due"},
      {"cut in the middle of a card",
       [](auto& l) {
         // Keeps every line before the first SHELL card whole, then only its first 23 characters
         // with no CR LF, so the fault is at column 24.
         const int64_t k = line_of(l, "SHELL");
         std::string s;
         for (int64_t j = 0; j < k - 1; ++j) s += l[static_cast<size_t>(j)] + "\r\n";
         return s + l[static_cast<size_t>(k - 1)].substr(0, 23);
       },
       [](const auto& l) { return line_of(l, "SHELL"); }, 24, 24, "SHELL", "",
       "the deck ends inside a record (23 characters without CR LF)"},
      {"CR LF missing (a line feed alone)",
       [](auto& l) {
         std::string s = join(l);
         const int64_t k = line_of(l, "CNTR2");
         size_t at = 0;
         // After k rounds `at` is just past the k-th CR LF, the one ending the CNTR2 line; erasing
         // at at - 2 drops its CR and leaves the LF, which column 34 shows follows a record of 33
         // characters.
         for (int64_t j = 0; j < k; ++j) at = s.find("\r\n", at) + 2;
         s.erase(at - 2, 1);
         return s;
       },
       [](const auto& l) { return line_of(l, "CNTR2"); }, 34, 34, "CNTR2", "",
       "the record ends with a line feed without carriage return"},
      {"a line too long",
       [](auto& l) {
         // Two blanks make the fourth NODE card 62 characters; columns 61 and 62 are the surplus.
         l[static_cast<size_t>(line_of(l, "NODE ", 4) - 1)] += "  ";
         return join(l);
       },
       [](const auto& l) { return line_of(l, "NODE ", 4); }, 61, 62, "NODE", "",
       "the card is 62 characters long; a NODE card has 60"},
      {"a line too short",
       [](auto& l) {
         // Dropping the last character leaves 69; column 70 is the one missing.
         std::string& card = l[static_cast<size_t>(line_of(l, "CNTPR") - 1)];
         card.pop_back();
         return join(l);
       },
       [](const auto& l) { return line_of(l, "CNTPR"); }, 70, 70, "CNTPR", "",
       "the card is 69 characters long; a CNTPR card has 70"},
      {"a record of more than 110 characters",
       [](auto& l) {
         // A hundred blanks push the PRPLT record past 110 characters; the error points at column
         // 111, the first past the limit.
         l[static_cast<size_t>(line_of(l, "PRPLT") - 1)] += std::string(100, ' ');
         return join(l);
       },
       [](const auto& l) { return line_of(l, "PRPLT"); }, 111, 111, "PRPLT", "",
       "the record is longer than 110 characters"},
      {"an unknown keyword",
       [](auto& l) {
         // The card keeps its place; only its keyword becomes one no card has, and CNTLP is
         // reported as the card due.
         l[static_cast<size_t>(line_of(l, "CNTLP") - 1)].replace(0, 5, "CNTXX");
         return join(l);
       },
       [](const auto& l) { return line_of(l, "CNTXX"); }, 1, 5, "CNTLP", "keyword",
       "\"CNTXX\", not a card keyword, where CNTLP card is due"},
      {"a keyword where another is due",
       [](auto& l) {
         // Swapping puts PRPLT where CNTR3 is due; line_of runs on the swapped lines, so it finds
         // PRPLT in CNTR3's old place.
         std::swap(l[static_cast<size_t>(line_of(l, "CNTR3") - 1)], l[static_cast<size_t>(line_of(l, "PRPLT") - 1)]);
         return join(l);
       },
       [](const auto& l) { return line_of(l, "PRPLT"); }, 1, 5, "CNTR3", "keyword",
       "a PRPLT card where CNTR3 card is due"},
      {"a PROPT card of another kind",
       [](auto& l) {
         // Index 9 is column 10, the PROPT kind digit; a 1 there makes the third PROPT card a kind
         // 1 card where kind 2 is due.
         l[static_cast<size_t>(line_of(l, "PROPT", 3) - 1)][9] = '1';
         return join(l);
       },
       [](const auto& l) { return line_of(l, "PROPT", 3); }, 1, 5, "PROPT kind 2", "keyword",
       "a PROPT kind 1 card where PROPT kind 2 card 3 of 10"},
      {"a literal changed",
       [](auto& l) {
         // Column 60 is the last of the literal field of columns 56 to 60 of the fourth SOLID
         // card, which must read "    4".
         l[static_cast<size_t>(line_of(l, "SOLID", 4) - 1)][59] = '5';
         return join(l);
       },
       [](const auto& l) { return line_of(l, "SOLID", 4); }, 56, 60, "SOLID", "literal",
       "reads \"    5\" where \"    4\" is due"},
      {"a blank column written",
       [](auto& l) {
         // Column 8 lies in the blank columns 6 to 10 of CNTR3.
         l[static_cast<size_t>(line_of(l, "CNTR3") - 1)][7] = '7';
         return join(l);
       },
       [](const auto& l) { return line_of(l, "CNTR3"); }, 6, 10, "CNTR3", "blank", "where blanks are due"},
      {"a count that does not fit",
       [](auto& l) {
         // Stars in columns 6 to 10 are the printed form of a value too wide for its field, and
         // the reader refuses them for a count.
         l[static_cast<size_t>(line_of(l, "NGLD ") - 1)].replace(5, 5, "*****");
         return join(l);
       },
       [](const auto& l) { return line_of(l, "NGLD "); }, 6, 10, "NGLD", "count",
       "the count does not fit its field"},
      {"an item card of another kind in a load step",
       [](auto& l) {
         // The second DISP card becomes FORCE; on the damaged lines line_of(l, "DISP ", 2) would
         // find a later card, so the expected line is the one after the first DISP, where the
         // renamed card sits.
         l[static_cast<size_t>(line_of(l, "DISP ", 2) - 1)].replace(0, 5, "FORCE");
         return join(l);
       },
       [](const auto& l) { return line_of(l, "DISP ", 1) + 1; }, 1, 5, "DISP", "keyword",
       "a FORCE card where DISP card 2 of 4 (NLOAD on line"},
      {"an item card more than NLOAD announces",
       [](auto& l) {
         // The copy goes right after the second DIRFC card, so on the damaged lines the third
         // DIRFC is the surplus one.
         const int64_t k = line_of(l, "DIRFC", 2);
         l.insert(l.begin() + k, l[static_cast<size_t>(k - 1)]);
         return join(l);
       },
       [](const auto& l) { return line_of(l, "DIRFC", 3); }, 1, 5, "DIRFC", "keyword",
       "one DIRFC card more than the 2 that NLOAD on line"},
      {"a card after END",
       [](auto& l) {
         // The added card is the new last line, so the error line is size() of the lengthened
         // lines.
         l.push_back("END  ");
         return join(l);
       },
       [](const auto& l) { return static_cast<int64_t>(l.size()); }, 1, 5, "END", "",
       "the deck goes on after its END card"},
      {"an END card with text after it",
       [](auto& l) {
         // END is five characters; the added X is column 6.
         l.back() += "X";
         return join(l);
       },
       [](const auto& l) { return static_cast<int64_t>(l.size()); }, 6, 6, "END", "",
       "the END card is 5 characters long"},
      {"a negative count with the cards it counts after it",
       [](auto& l) {
         l[1].replace(10, 10, "       -12");
         return join(l);
       },
       [](const auto&) { return int64_t{2}; }, 11, 20, "CNTND", "count",
       "the count -12 is negative, so no NODE card is due, yet one follows on line 3"},
      {"a negative item count with items after it",
       [](auto& l) {
         // Columns 16 to 25 of the NLOAD card hold its item count; -4 goes there while DISP cards
         // still follow.
         l[static_cast<size_t>(nload_of(l, "DISP ") - 1)].replace(15, 10, "        -4");
         return join(l);
       },
       [](const auto& l) { return nload_of(l, "DISP "); }, 16, 25, "NLOAD", "item_count",
       "the count -4 is negative, so no DISP card is due, yet one follows on line"},
      {"CR line ends",
       [](auto& l) {
         // With a bare CR after each record the first fault is on the TITLE line; column 41 means
         // TITLE is 40 characters long.
         std::string s;
         for (const std::string& card : l) s += card + "\r";
         return s;
       },
       [](const auto&) { return int64_t{1}; }, 41, 41, "TITLE", "",
       "the record ends with a carriage return without line feed"},
      {"LF line ends",
       [](auto& l) {
         std::string s;
         for (const std::string& card : l) s += card + "\n";
         return s;
       },
       [](const auto&) { return int64_t{1}; }, 41, 41, "TITLE", "",
       "the record ends with a line feed without carriage return"},
      {"one CR line end",
       [](auto& l) {
         // Only the line end before the first SOLID card loses its LF; the record it ends is
         // CNTEL, 55 characters, so the fault is at column 56.
         std::string s = join(l);
         const size_t at = s.find("\r\nSOLID");
         s.erase(at + 1, 1);
         return s;
       },
       [](const auto& l) { return line_of(l, "CNTEL"); }, 56, 56, "CNTEL", "",
       "the record ends with a carriage return without line feed"},
      {"a comma in a number field",
       [](auto& l) {
         // Indexes 15 to 29 are field x, columns 16 to 30, of the second NODE card.
         l[static_cast<size_t>(line_of(l, "NODE ", 2) - 1)].replace(15, 15, "1.5,2.5        ");
         return join(l);
       },
       [](const auto& l) { return line_of(l, "NODE ", 2); }, 16, 30, "NODE", "x", "holds a comma"},
      {"a blank where a number is due, cut short by the line end",
       [](auto& l) {
         // Cut to 45 characters, the card ends before its last field of columns 46 to 60; the
         // error names that span but no field.
         std::string& card = l[static_cast<size_t>(line_of(l, "NODE ", 2) - 1)];
         card.resize(45);
         return join(l);
       },
       [](const auto& l) { return line_of(l, "NODE ", 2); }, 46, 60, "NODE", "",
       "the card is 45 characters long; a NODE card has 60"},
      {"a TITLE of no dialect",
       [](auto& l) {
         // Column 9 lies inside the TITLE text of columns 6 to 40, which must name one of the two
         // dialects.
         l[0][8] = '3';
         return join(l);
       },
       [](const auto&) { return int64_t{1}; }, 6, 40, "TITLE", "text", "names neither dialect"},
      {"not a deck at all",
       [](auto&) { return std::string("hello\nworld\n"); }, [](const auto&) { return int64_t{1}; }, 6, 6,
       "TITLE", "", "the record ends with a line feed without carriage return"},
      {"an empty file", [](auto&) { return std::string(); }, [](const auto&) { return int64_t{1}; }, 1, 5,
       "TITLE", "", "the deck ends before its TITLE card"},
  };

  // damage changes `lines` in place, so the lines are split afresh for each case, and c.line below
  // is computed on the damaged lines.
  for (const Damage& c : cases) {
    std::vector<std::string> lines = split_lines(sample_deck());
    const std::string damaged = c.damage(lines);
    Deck deck;
    ReadError error;
    // ASSERT stops the test at the first deck that is not refused, since the error fields compared
    // below would then say nothing.
    ASSERT_EQ(reader::read_deck_bytes(damaged, deck, error), -1) << c.name;
    EXPECT_EQ(error.line, c.line(lines)) << c.name << ": " << error.text();
    EXPECT_EQ(error.first_column, c.first_column) << c.name << ": " << error.text();
    EXPECT_EQ(error.last_column, c.last_column) << c.name << ": " << error.text();
    EXPECT_EQ(error.card, c.card) << c.name << ": " << error.text();
    EXPECT_EQ(error.field, c.field) << c.name << ": " << error.text();
    // problem is matched as a part of the text, so a case gives only the part it checks.
    EXPECT_NE(error.problem.find(c.problem), std::string::npos) << c.name << ": " << error.text();
  }
}

// The message names all it knows, in one line.
TEST(DamagedDecks, ErrorText) {
  ReadError e;
  e.line = 12;
  e.first_column = 16;
  e.last_column = 30;
  e.card = "NODE";
  e.field = "x";
  e.problem = "\"1.0000000xE+00\" is not a real number";
  EXPECT_EQ(e.text(), "line 12, columns 16-30: NODE card, field x: \"1.0000000xE+00\" is not a real number");
  // Equal first and last columns print as one column, and the cleared field drops its ", field
  // ..." part.
  e.first_column = e.last_column = 61;
  e.field.clear();
  e.problem = "the record ends with a line feed without carriage return";
  EXPECT_EQ(e.text(), "line 12, column 61: NODE card: the record ends with a line feed without carriage return");
}

// The rows read before a fault stay consistent: whole cards only.
TEST(DamagedDecks, RowsBeforeTheFaultAreWholeCards) {
  std::vector<std::string> lines = split_lines(sample_deck());
  // Index 50 is column 51 of the seventh NODE card; the six cards before it are whole, so six rows
  // with three coordinates each, 18 reals, must be kept.
  lines[static_cast<size_t>(line_of(lines, "NODE ", 7) - 1)][50] = '?';
  Deck deck;
  ReadError error;
  ASSERT_EQ(reader::read_deck_bytes(join(lines), deck, error), -1);
  const reader::Rows& nodes = deck.rows(Family::kNodes);
  EXPECT_EQ(nodes.count, 6);
  EXPECT_EQ(nodes.ints("number").size(), 6u);
  EXPECT_EQ(nodes.reals("xyz").size(), 18u);
}

// A deck cut anywhere reads as far as its last whole card when incomplete
// decks are allowed, and is refused otherwise; a deck cut at a card boundary
// never passes for complete.
TEST(DamagedDecks, CutAnywhere) {
  const std::string& whole = sample_deck();
  const std::vector<std::string> lines = split_lines(whole);
  // Every seventh byte is tried as a cut point, from 0 (an empty deck) up to just before the full
  // length.
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    const std::string part = whole.substr(0, cut);
    Deck deck;
    ReadError error;
    // Without options every prefix is refused, even one that ends exactly at a record boundary.
    ASSERT_EQ(reader::read_deck_bytes(part, deck, error), -1) << cut;
    reader::ReadOptions options;
    options.allow_incomplete = true;
    // The same deck and error are read into again with incomplete decks allowed; a result of 1
    // means an incomplete deck was read.
    const int result = reader::read_deck_bytes(part, deck, error, options);
    // Before the TITLE card is whole there is no deck to speak of.
    if (cut < lines[0].size() + 2) {
      EXPECT_EQ(result, -1) << cut;
      continue;
    }
    ASSERT_EQ(result, 1) << cut << ": " << error.text();
    EXPECT_FALSE(deck.complete()) << cut;
    // The summary must name a line where the incomplete deck broke off.
    EXPECT_GT(deck.summary.incomplete.line, 0) << cut;
    // Every whole record before the cut was read.
    size_t whole_records = 0;
    // Counts the CR LF pairs in the cut deck; a record cut short has none and must not be counted
    // among the cards.
    for (size_t at = part.find("\r\n"); at != std::string::npos; at = part.find("\r\n", at + 2)) ++whole_records;
    EXPECT_EQ(deck.summary.cards, static_cast<int64_t>(whole_records)) << cut;
  }
}

}  // namespace
}  // namespace mkdeck::test

// reader/: reads a solver deck of either dialect back into arrays, one set of
// arrays (Rows) per card family (reader/deck_layout.h), reading every field
// by its columns.
//
//   Deck deck;
//   ReadError error;
//   if (read_deck("EXEC.INP", deck, error) != 1) puts(error.text().c_str());
//   const Rows& nodes = deck.rows(Family::kNodes);
//   nodes.reals(1)   // xyz of every node, 3 per node
//
// A deck is read card by card in deck order; the count cards (CNTND, CNTEL,
// NGLD, NLOAD, NGLK, NPLNK, TRSTB, NBODY, BODY) say how many cards of a
// family follow, and a deck whose cards disagree with them is refused. A deck
// must end with its END card; one that ends before it (the deck of a run that
// failed) is refused too, or read as far as it goes with
// ReadOptions::allow_incomplete.
//
// Every failure names the line, the columns, the card and the field:
// "line 12, columns 16-30: NODE card, field x: "1.0000000xE+00" is not a real
// number".
//
// Results, as the converter's: read_deck, read_deck_bytes, parse_deck
// (reader/deck_parser.h) and RecordSource::open return 1 when done and -1 when not, with the ReadError
// (or the source's error()) saying why; a lack of storage is such a failure
// ("out of memory"), caught in one place (base/storage.h), and nothing here
// throws. Inside, the parser's steps answer bool, a failed one having set
// the error once (read_card with its CardFault), as do the questions (whether
// a field has a shape, whether to go on: RowSink::flush, keep_going).
//
// The reader depends on the standard library and on base/ alone (the code
// numbers, the pool of workers, the storage helper, the rule for fresh
// memory): it knows the deck only by its card layouts, never by the writers,
// so that reading what mkdeck writes checks the writers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/deck_layout.h"
#include "reader/number_fields.h"
#include "reader/values.h"

namespace mkdeck::reader {

// The rows of one card family: one array per column of its FamilySchema, each
// holding `components` values per row, row after row. int32 columns are in
// ints, real64 columns in reals (the other array stays empty).
struct Column {
  Values<int32_t> ints;
  Values<double> reals;
};

struct Rows {
  const FamilySchema* schema = nullptr;  // nullptr: the dialect has no such cards
  int64_t count = 0;                 // rows
  int64_t cards = 0;                 // cards read (KUKAN: fewer than rows)
  int64_t first_line = 0;            // line of its first card, 0 when none
  std::vector<Column> columns;

  const Values<int32_t>& ints(int column) const { return columns[static_cast<size_t>(column)].ints; }
  const Values<double>& reals(int column) const { return columns[static_cast<size_t>(column)].reals; }
  // By column name; the column must exist.
  const Values<int32_t>& ints(std::string_view name) const;
  const Values<double>& reals(std::string_view name) const;

  // Empties the rows, keeping the columns (and their storage).
  void clear();
};

// Rows of `schema` with its columns and no rows.
Rows make_rows(const FamilySchema* schema);

// Where a field that does not fit was read.
struct UnfitField {
  int64_t line = 0;
  int first_column = 0;
  int last_column = 0;
  Family family = Family::kCntnd;
  int64_t row = 0;
  std::string_view field;  // the field's name
};

// The fields of asterisks of a deck: how many, and where the first ones are.
struct UnfitFields {
  static constexpr size_t kKept = 100;
  int64_t count = 0;
  std::vector<UnfitField> first;  // at most kKept
};

struct ReadError {
  int64_t line = 0;  // 1-based; 0 when the file could not be read at all
  int os_error = 0;  // the errno of a file that could not be opened or read, else 0
  int first_column = 0;  // 1-based; 0 when the problem has no columns
  int last_column = 0;
  std::string card;     // the card being read, or the one that was due
  std::string field;    // the field's name; empty for a problem of the record
  std::string problem;  // what is wrong
  bool no_storage = false;  // the failure is a lack of storage (problem "out of memory")

  // "line 12, columns 16-30: NODE card, field x: ..." (the parts known).
  std::string text() const;
};

// Fields the solver reads otherwise than their text suggests (FieldNote):
// a blank field read as 0, implied decimals, a scale factor, a value beyond
// the solver's real kind. Each is told as a ReadError is, its problem saying
// what the solver reads ("line 5, columns 16-30: NODE card, field x: the
// solver reads \"            1E5\" as 0.001: no decimal point, so 1PE15.8
// implies 8 decimals"): how many, and the first ones.
struct ReadNotes {
  static constexpr size_t kKept = 100;
  int64_t count = 0;
  std::vector<ReadError> first;  // at most kKept
};

// What a deck is besides its rows.
struct DeckSummary {
  Dialect dialect = Dialect::kV1;
  bool complete = false;  // its last card is END
  int64_t cards = 0;      // records read, END included
  int64_t bytes = 0;      // bytes read
  // For a deck read without its END card (allow_incomplete): where it ends
  // and what was due there, as the error would say it (line 0 otherwise).
  ReadError incomplete;
  UnfitFields unfit;
  ReadNotes notes;
};

struct Deck {
  DeckSummary summary;
  std::vector<Rows> families;  // kFamilyCount, by Family

  Dialect dialect() const { return summary.dialect; }
  bool complete() const { return summary.complete; }
  const Rows& rows(Family f) const { return families[static_cast<size_t>(f)]; }
  Rows& rows(Family f) { return families[static_cast<size_t>(f)]; }
};


struct ReadOptions {
  // A deck that ends before its END card is read as far as it goes (its last
  // record too, when the file ends inside it, is left out) instead of
  // refused: Deck::complete() is then false and DeckSummary::incomplete says
  // where it ends. Any other fault is refused all the same.
  bool allow_incomplete = false;
  // Threads that read the long runs of cards of one length (nodes, elements,
  // PROPT) in parallel; 0 takes the machine's cores.
  int threads = 0;
  // The fewest cards a thread takes at a time; a run of fewer than twice as
  // many is read on one thread. (Small values are for tests.)
  int64_t cards_per_thread = 16384;
  // Asked on the reading thread at least every 50 ms of reading (when set):
  // false stops the reading, which then fails with "stopped".
  std::function<bool()> keep_going;
};

// 1 read; -1 with `error` set, `deck` then holding what was read before the
// fault (its rows consistent, counts and arrays in step).
int read_deck(const std::string& path, Deck& deck, ReadError& error, const ReadOptions& options = {});
// The same from bytes in memory.
int read_deck_bytes(std::string_view bytes, Deck& deck, ReadError& error, const ReadOptions& options = {});

}  // namespace mkdeck::reader

// binp diff: two decks compared as what they hold, entity by entity: node
// 123's coordinates, solid 77's nodes and PROPT values, each control field,
// the table and items of each load step, the set of PRESS faces of each
// pressure step. Numbers are compared as values: integers exactly, reals
// equal when |a - b| <= atol + rtol * max(|a|, |b|) (by default: equal as
// read), NaN equal to NaN and a field that did not fit equal only to one that
// did not fit either.
//
// Rows are paired by their place in their family (the cards' own numbers run
// 1, 2, 3 in every deck mkdeck writes); the cards that belong to another
// (TBLLD and item cards of a load step, PLNK of a link, CSURF of a body,
// points of a truss table) are paired within it. PRESS faces are paired as a
// set, by their three nodes in cyclic order, so that a step that gains faces
// shows exactly those.
//
// The long families (nodes, elements, PROPT cards) are compared while the two
// decks are read, each by a thread of its own, in batches that are let go
// once compared; so two decks of several GB take the memory of the other
// families only. A deck whose thread the system will not start is read
// whole on the calling thread instead (same results, the memory of its
// rows). The differences listed can go to a DifferenceLines as they are
// found, so that their number does not weigh on the memory either.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "reader/deck.h"

namespace mkdeck::binp {

class DifferenceLines;

struct DiffOptions {
  double rtol = 0.0;
  double atol = 0.0;
  int64_t max_listed = 10;        // differences listed per family
  bool allow_incomplete = false;  // compare decks that end before their END card
  // The differences listed go there as their lines instead of to
  // FamilyDiff::listed (nullptr: to listed).
  DifferenceLines* lines = nullptr;
  // Asked on the calling thread at least every 50 ms of the comparison
  // (when set): false stops it, which then fails with "stopped".
  std::function<bool()> keep_going;
};

// A value as compared.
struct DiffValue {
  enum class Kind { kNone, kUnfit, kInt, kReal };
  Kind kind = Kind::kNone;
  int64_t i = 0;
  double r = 0.0;
  std::string text() const;
};

struct Difference {
  enum class Change { kChanged, kAdded, kRemoved };
  Change change = Change::kChanged;
  std::string entity;  // "node 123", "load step 2, PRESS face 3 7 9"
  std::string field;   // the field that changed; empty for a row added or removed
  DiffValue a, b;
};

struct FamilyDiff {
  reader::Family family = reader::Family::kCntnd;
  std::string name;  // "nodes"
  std::string card;  // "NODE"
  int64_t rows_a = 0, rows_b = 0;
  int64_t added = 0, removed = 0, changed = 0;
  double largest = 0.0;    // the largest change of a real value both decks hold
  std::string largest_at;  // "node 123, y"; empty when no real changed
  std::vector<Difference> listed;  // the first max_listed differences (none with DiffOptions::lines)
  int64_t listed_count = 0;        // the differences listed, wherever they went

  bool differ() const { return added + removed + changed > 0; }
};

// A difference as write_diff lists it: "  node 5: y 1 -> 1.39999998\n".
std::string difference_line(const Difference& d);

// The lines of the differences listed, family by family in the order they
// are found: up to a MiB in memory, the rest in an unnamed temporary file (in
// $TMPDIR, or /tmp), so that listing any number of them takes the same
// memory.
class DifferenceLines {
 public:
  DifferenceLines() = default;
  ~DifferenceLines();
  DifferenceLines(const DifferenceLines&) = delete;
  DifferenceLines& operator=(const DifferenceLines&) = delete;

  void add(reader::Family family, const std::string& line);
  // Writes the lines of `family` to `out`; false when they could not be read
  // back (error() says why).
  bool write(reader::Family family, std::ostream& out);
  // Why a line could not be kept or read back; empty when all went well.
  const std::string& error() const { return error_; }

 private:
  bool spill();
  struct Segment {
    int64_t offset = 0;
    int64_t length = 0;
  };
  std::array<std::vector<Segment>, reader::kFamilyCount> segments_;
  int last_family_ = -1;
  std::string buffer_;     // the lines after the file's end
  int64_t in_file_ = 0;    // bytes in the file
  std::FILE* file_ = nullptr;
  std::string error_;
};

struct DeckDiff {
  reader::DeckSummary a, b;
  std::vector<FamilyDiff> families;  // every family either deck has, in deck order

  bool differ() const;
};

// Why two decks could not be compared.
struct DiffFailure {
  std::string text;       // one line: the deck's path and the reader's account, or what else went wrong
  std::string path;       // the deck that could not be read; empty when the fault is no deck's
  reader::ReadError read;  // the reader's account of it
  bool stopped = false;   // DiffOptions::keep_going said to stop
  bool no_storage = false;  // storage ran out ("out of memory"), in the comparison or a deck's reading
};

// Compares the decks at paths `a` and `b`. 1 with `diff` filled; -1 with
// `error` naming the deck that could not be read and why. One stream named
// twice (a pipe, a terminal: a file that can be read only once, by its
// identity, whatever the names) is refused before anything is read.
int diff_decks(const std::string& a, const std::string& b, const DiffOptions& options, DeckDiff& diff,
               DiffFailure& error);
int diff_decks(const std::string& a, const std::string& b, const DiffOptions& options, DeckDiff& diff,
               std::string& error);

// The summary per family, then the first differences of each family that
// differs (from `lines` when the comparison listed them there).
void write_diff(const DeckDiff& diff, const std::string& a, const std::string& b, std::ostream& out,
                DifferenceLines* lines = nullptr);

}  // namespace mkdeck::binp

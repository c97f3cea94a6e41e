// One card read by its layout: every item checked (keyword, literals and
// blanks as they must read, each value field as a number of its kind) and the
// values written to the family's rows. Long runs of cards of one layout are
// read many at a time, straight into arrays sized for them, and in parallel
// on the reading's pool of workers when it has several.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "reader/deck.h"

namespace mkdeck::reader {

// What is wrong with a card that does not read.
struct CardFault {
  int first_column = 0;
  int last_column = 0;
  std::string_view field;  // the item's name; empty for the card's length
  std::string problem;
};

// A card layout made ready for reading: its items in column order, each value
// item with the column it goes to and its place within the card's rows.
struct CardPlan {
  // The fields the deck prints most, read by their shape first.
  enum class Shape : uint8_t {
    kNone,
    kKeyword,
    kScaled15x8,
    kScaled10x3,
    kExponent15x8,
    kExponent15x7,
    kExponent10x3,
    kInteger10,
    kInteger5,
    kDigit,
    kLiteral,
    kBlank,
  };
  struct Item {
    Shape shape;
    ItemKind kind;
    uint8_t offset;  // 0-based first column
    uint8_t width;
    uint8_t column;
    uint8_t digits;
    uint16_t at;  // value index within the card's values of the column
    const CardItem* item;
    RealEdit edit;  // real fields: how the solver reads them
  };
  // The longest run of two or more adjacent real fields of the card, at most
  // kMostBytes characters and kMostItems items (a PROPT card's material
  // values, a NODE card's coordinates): a run of cards that prints the same
  // texts there over and over takes their values again without reading them.
  struct RealRun {
    static constexpr size_t kMostBytes = 96;
    static constexpr size_t kMostItems = 12;
    uint8_t first_item = 0;
    uint8_t items = 0;  // 0: no such run
    uint8_t offset = 0;
    uint8_t width = 0;
  };
  const FamilySchema* schema = nullptr;
  const CardLayout* layout = nullptr;
  std::vector<Item> items;
  RealRun reals;
  int parent_column = -1;  // the column a parent row goes to, -1 none
};

CardPlan make_plan(const FamilySchema& schema, const CardLayout& layout);

// Reads `text` (a record without its CR LF) as a card of `plan` into `rows`,
// adding layout.rows rows. Columns that no card item fills (a parent row, a
// derived value) get 0, for the caller to set. A field of asterisks is logged
// in `unfit` with `line` and `row` (the family's 0-based row of the card's
// first row), a field the solver reads otherwise than its text suggests in
// `notes`. Returns false with `fault` set, and `rows` as it was, when the card
// does not read.
bool read_card(const CardPlan& plan, std::string_view text, int64_t line, int64_t row, Rows& rows,
               UnfitFields& unfit, ReadNotes& notes, CardFault& fault);

// Reads as many as possible of `count` cards of `plan` (single-row layouts,
// each record exactly layout.length characters and CR LF) from the start of
// `bytes`, appending them to `rows`; `parent` (when >= 0) goes to the parent
// column of each. Stops before the first record that is not such a card (the
// caller then reads that one alone, which gives its fault) or where `bytes`
// ends. The cards are shared among `workers` (null: this thread reads them),
// each taking at least `share` cards at a time. Returns the cards read; `rows`
// holds exactly them.
int64_t read_cards(const CardPlan& plan, std::string_view bytes, int64_t count, int64_t first_line,
                   int64_t first_row, int64_t parent, Rows& rows, UnfitFields& unfit, ReadNotes& notes,
                   Workers* workers, int64_t share);

}  // namespace mkdeck::reader

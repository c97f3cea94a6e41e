// read_deck (reader/deck.h): the parser with a sink that keeps every row,
// storage reserved from the count cards so that the arrays are obtained once
// at their size.

#include <algorithm>
#include <cassert>

#include "base/fresh_memory.h"
#include "base/storage.h"
#include "base/workers.h"
#include "reader/deck.h"
#include "reader/deck_parser.h"
#include "reader/record_source.h"

namespace mkdeck::reader {
namespace {

// Reserves room for `n` values; when that obtained storage anew, the part
// the `n` values will fill is first touched on `workers` (not the room a
// growing array keeps beyond them, which may never be used).
template <class T>
void reserve_fresh(Values<T>& v, size_t n, Workers* workers) {
  const T* const before = v.data();
  reserve_values(v, n);
  if (v.data() != before && n > v.size()) touch_pages(v.data() + v.size(), (n - v.size()) * sizeof(T), workers);
}

class DeckSink final : public RowSink {
 public:
  explicit DeckSink(Deck& deck) : deck_(deck) {}

  void start(Dialect dialect) override {
    deck_.families.clear();
    deck_.families.reserve(kFamilyCount);
    for (int f = 0; f < kFamilyCount; ++f) {
      deck_.families.push_back(make_rows(family_schema(dialect, static_cast<Family>(f))));
    }
  }

  Rows& rows(Family family) override { return deck_.rows(family); }

  void expect(Family family, int64_t more, Workers* workers) override {
    Rows& rows = deck_.rows(family);
    const size_t wanted = static_cast<size_t>(rows.count + std::max<int64_t>(more, 0));
    for (size_t c = 0; c < rows.columns.size(); ++c) {
      const ColumnSchema& column = rows.schema->columns[c];
      const size_t values = wanted * column.components;
      if (column.type == ValueType::kInt32) {
        reserve_fresh(rows.columns[c].ints, values, workers);
      } else {
        reserve_fresh(rows.columns[c].reals, values, workers);
      }
    }
  }

  bool flush(Family, bool) override { return true; }
  int64_t batch_rows() const override { return INT64_MAX; }

 private:
  Deck& deck_;
};

int read_from(RecordSource& source, Deck& deck, ReadError& error, const ReadOptions& options) {
  deck = Deck{};
  DeckSink sink(deck);
  const int result = parse_deck(source, sink, deck.summary, error, options);
  if (deck.families.empty()) {
    // Nothing read (no TITLE): empty rows of no dialect.
    deck.families.resize(kFamilyCount);
  }
  return result;
}

const Values<int32_t>* no_ints() {
  static const Values<int32_t> empty;
  return &empty;
}

}  // namespace

Rows make_rows(const FamilySchema* schema) {
  Rows rows;
  rows.schema = schema;
  if (schema != nullptr) rows.columns.resize(schema->columns.size());
  return rows;
}

void Rows::clear() {
  count = 0;
  cards = 0;
  first_line = 0;
  for (Column& c : columns) {
    c.ints.clear();
    c.reals.clear();
  }
}

const Values<int32_t>& Rows::ints(std::string_view name) const {
  const int c = schema == nullptr ? -1 : column_index(*schema, name);
  assert(c >= 0);
  return c < 0 ? *no_ints() : columns[static_cast<size_t>(c)].ints;
}

const Values<double>& Rows::reals(std::string_view name) const {
  static const Values<double> empty;
  const int c = schema == nullptr ? -1 : column_index(*schema, name);
  assert(c >= 0);
  return c < 0 ? empty : columns[static_cast<size_t>(c)].reals;
}

std::string ReadError::text() const {
  std::string s;
  if (line > 0) {
    s = "line " + std::to_string(line);
    if (first_column > 0) {
      s += first_column == last_column ? ", column " + std::to_string(first_column)
                                       : ", columns " + std::to_string(first_column) + "-" +
                                             std::to_string(last_column);
    }
    s += ": ";
  }
  if (!card.empty()) {
    s += card + " card";
    if (!field.empty()) s += ", field " + field;
    s += ": ";
  }
  return s + problem;
}

namespace {

// Lack of storage, told as every failure of the reader is: the deck emptied,
// the error saying so.
void out_of_memory(Deck& deck, ReadError& error) {
  deck = Deck{};
  error = ReadError{};
  error.problem = "out of memory";
  error.no_storage = true;
}

}  // namespace

int read_deck(const std::string& path, Deck& deck, ReadError& error, const ReadOptions& options) {
  return with_storage(
      [&] {
        // The threads of the reading, as every tool chooses them: on one, the
        // file is read on the calling thread; on more, it is read ahead on a
        // thread of its own and the parser shares the long runs of cards
        // among its pool.
        ReadOptions chosen = options;
        chosen.threads = thread_count(options.threads);
        RecordSource source;
        if (source.open(path, chosen.threads > 1) != 1) {
          deck = Deck{};
          deck.families.resize(kFamilyCount);
          error = ReadError{};
          error.problem = source.error();
          error.os_error = source.error_number();
          return -1;
        }
        return read_from(source, deck, error, chosen);
      },
      [&] { out_of_memory(deck, error); });
}

int read_deck_bytes(std::string_view bytes, Deck& deck, ReadError& error, const ReadOptions& options) {
  return with_storage(
      [&] {
        RecordSource source;
        source.open_bytes(bytes);
        return read_from(source, deck, error, options);
      },
      [&] { out_of_memory(deck, error); });
}

}  // namespace mkdeck::reader

// Fuzz target: the deck reader on any bytes.
//
// Besides what the sanitizers catch (overruns, leaks, undefined behaviour,
// huge allocations: the reader sizes its arrays from count cards, capped by
// the bytes left), every read is checked for what it promises:
// - it reads or refuses, and a refusal names a line within the input and
//   columns within a record;
// - a deck it reads ends with END, every record counted; its arrays hold
//   `count` rows of every column, the parent rows of child families are
//   rows of their parents, in order, and the fields of asterisks logged are
//   those in the arrays;
// - reading with incomplete decks allowed changes nothing for a complete
//   deck and differs from the strict reading only by the END card missing;
// - reading many cards at a time on several threads gives the same deck.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "reader/deck.h"

namespace {

using namespace mkdeck::reader;

int64_t count_records(std::string_view bytes) {
  int64_t n = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string_view::npos; at = bytes.find("\r\n", at + 2)) ++n;
  return n;
}

// The arrays of a deck read are in step with their counts.
int64_t check_rows(const Deck& deck) {
  MKDECK_FUZZ_CHECK(deck.families.size() == kFamilyCount);
  int64_t unfit = 0;
  for (const Rows& rows : deck.families) {
    if (rows.schema == nullptr) {
      MKDECK_FUZZ_CHECK(rows.count == 0);
      continue;
    }
    MKDECK_FUZZ_CHECK(rows.cards <= rows.count && rows.count <= 3 * rows.cards);
    for (size_t c = 0; c < rows.schema->columns.size(); ++c) {
      const ColumnSchema& column = rows.schema->columns[c];
      const size_t values = static_cast<size_t>(rows.count) * column.components;
      const Column& held = rows.columns[c];
      MKDECK_FUZZ_CHECK((column.type == ValueType::kInt32 ? held.ints.size() : held.reals.size()) == values);
      for (int32_t v : held.ints) unfit += is_unfit(v);
      for (double v : held.reals) unfit += is_unfit(v);
      if (column.source == ColumnSource::kParent) {
        const Rows& parents = deck.rows(rows.schema->parent);
        int32_t last = 0;
        for (int32_t p : held.ints) {
          MKDECK_FUZZ_CHECK(p >= last && p < parents.count);
          last = p;
        }
      }
    }
  }
  return unfit;
}

bool same_rows(const Deck& a, const Deck& b) {
  for (size_t f = 0; f < a.families.size(); ++f) {
    const Rows& x = a.families[f];
    const Rows& y = b.families[f];
    if (x.schema != y.schema || x.count != y.count || x.cards != y.cards || x.first_line != y.first_line) return false;
    for (size_t c = 0; c < x.columns.size(); ++c) {
      if (x.columns[c].ints != y.columns[c].ints) return false;
      const auto& rx = x.columns[c].reals;
      const auto& ry = y.columns[c].reals;
      if (rx.size() != ry.size()) return false;
      for (size_t k = 0; k < rx.size(); ++k) {
        if (std::bit_cast<uint64_t>(rx[k]) != std::bit_cast<uint64_t>(ry[k])) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int64_t records = count_records(bytes);

  ReadOptions strict;
  strict.threads = 1;
  Deck deck;
  ReadError error;
  const int result = read_deck_bytes(bytes, deck, error, strict);
  MKDECK_FUZZ_CHECK(result == 1 || result == -1);
  check_rows(deck);
  if (result == 1) {
    MKDECK_FUZZ_CHECK(deck.complete());
    MKDECK_FUZZ_CHECK(deck.summary.cards == records);
    MKDECK_FUZZ_CHECK(deck.summary.bytes == static_cast<int64_t>(size));
    MKDECK_FUZZ_CHECK(size >= 7 && bytes.substr(size - 7) == "END  \r\n");
    MKDECK_FUZZ_CHECK(deck.summary.unfit.count == check_rows(deck));
    MKDECK_FUZZ_CHECK(deck.summary.unfit.first.size() ==
                      std::min<size_t>(static_cast<size_t>(deck.summary.unfit.count), UnfitFields::kKept));
  } else {
    MKDECK_FUZZ_CHECK(!error.text().empty());
    MKDECK_FUZZ_CHECK(error.line >= 1 && error.line <= records + 1);
    MKDECK_FUZZ_CHECK(error.first_column >= 0 && error.first_column <= error.last_column);
    MKDECK_FUZZ_CHECK(error.last_column <= 112);
  }

  // Incomplete decks allowed: the same for a complete deck; for one that
  // ends early, the strict reading refused it where this one stopped.
  ReadOptions lenient = strict;
  lenient.allow_incomplete = true;
  Deck part;
  ReadError part_error;
  const int part_result = read_deck_bytes(bytes, part, part_error, lenient);
  check_rows(part);
  if (result == 1) {
    MKDECK_FUZZ_CHECK(part_result == 1 && part.complete() && same_rows(deck, part));
  } else if (part_result == 1) {
    MKDECK_FUZZ_CHECK(!part.complete());
    MKDECK_FUZZ_CHECK(part.summary.incomplete.line == error.line);
    MKDECK_FUZZ_CHECK(part.summary.incomplete.problem == error.problem);
    MKDECK_FUZZ_CHECK(same_rows(deck, part));
  } else {
    MKDECK_FUZZ_CHECK(part_error.text() == error.text());
  }

  // Many cards at a time, on threads: the same outcome.
  ReadOptions threaded = strict;
  threaded.threads = 3;
  threaded.cards_per_thread = 4;
  Deck again;
  ReadError again_error;
  const int again_result = read_deck_bytes(bytes, again, again_error, threaded);
  MKDECK_FUZZ_CHECK(again_result == result && again_error.text() == error.text());
  MKDECK_FUZZ_CHECK(same_rows(deck, again));
  MKDECK_FUZZ_CHECK(again.summary.unfit.count == deck.summary.unfit.count);
  return 0;
}

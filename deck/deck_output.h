// DeckOutput: where a card writer's cards go. Either the deck itself (the
// DeckUnit, deck/deck_unit.h) or one chunk of a card family that a worker
// thread renders into a buffer of its own (deck/parallel_cards.h); a writer
// never knows which.
//
// A record goes into the output's buffer on a short inline path while there is
// room; anything else (a full buffer, a closed deck, a test seam) is the
// output's own business (put_slow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/function_ref.h"

namespace mkdeck {

class DeckOutput;

// Writes the cards of items [first, last) of a family to `out`, in item order;
// false when a card could not be taken (the output then holds the cards before
// it).
using RangeWriter = FunctionRef<bool(DeckOutput& out, int64_t first, int64_t last)>;

// How many cards item i writes, for families whose items write several cards
// (a link and its nodes, a truss table and its points). Called once for each
// item, in item order.
using CardWeight = FunctionRef<int64_t(int64_t i)>;

class DeckOutput {
 public:
  // Room for the longest record and its CR LF, with slack.
  static constexpr size_t kRecordRoom = 128;

  // Appends one record and its CR LF. False when it cannot be taken: the deck
  // is closed (a failed write closes it), or the output has no room for it.
  bool put_record(const char* text, size_t n) {
    if (n <= kRecordRoom - 2 && static_cast<size_t>(limit_ - cursor_) >= n + 2 && countdown_ > 1) {
      std::memcpy(cursor_, text, n);
      cursor_[n] = '\r';
      cursor_[n + 1] = '\n';
      cursor_ += n + 2;
      --countdown_;
      return true;
    }
    return put_slow(text, n);
  }

  // Writes items [0, count) of a family through `write`: on the calling
  // thread, or in chunks rendered by the run's workers and handed to the deck
  // in item order. The bytes are the same either way. `weight`, when given,
  // tells how many cards each item writes, so that chunks hold about the same
  // number of cards. False when a card could not be taken.
  virtual bool put_items(int64_t count, RangeWriter write, const CardWeight* weight) = 0;

 protected:
  DeckOutput() = default;
  ~DeckOutput() = default;
  DeckOutput(const DeckOutput&) = delete;
  DeckOutput& operator=(const DeckOutput&) = delete;

  // The record that the inline path did not take.
  virtual bool put_slow(const char* text, size_t n) = 0;

  // The buffer's free room is [cursor_, limit_); countdown_ records may go the
  // inline path before put_slow sees one (a test seam's count; otherwise
  // practically endless).
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  int64_t countdown_ = INT64_MAX;
};

}  // namespace mkdeck

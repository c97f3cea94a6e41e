// Cards rendered on every core, handed to the deck in file order.
//
// A large card family is cut into chunks of about kChunkCards cards. The
// workers of the pool the deck is given (base/workers.h) render chunks, each
// into a buffer of its own; the calling thread hands them to the deck strictly
// in order, writing chunk k while the chunks after it are being rendered. At
// most two chunks per worker are in flight (rendered or being rendered, not
// yet handed over), so memory stays bounded whatever the family's size. With
// one thread (or no workers) the same writers render straight into the deck
// on the calling thread. The deck's bytes never depend on the thread count: a
// chunk is the same cards in the same order whoever renders it.
//
// A card writer reads as before, one card at a time:
//
//   put_cards(deck, count, [&](Card& card, int64_t i) {
//     card.keyword("NODE ").integer(10, i + 1).scaled(15, 8, x[i]) ...;
//   }, status);
//
// and a pipeline's loop over writer calls (one per load-step item, per link)
// becomes write_each(deck, count, [&](DeckOutput& out, int64_t i, int32_t& s) {
// write_force(out, ...); }, status).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/workers.h"
#include "deck/card.h"
#include "deck/deck_output.h"

namespace mkdeck {

// Cards per chunk of a family rendered by the workers.
inline constexpr int64_t kChunkCards = 4096;

// One chunk of a card family, rendered by a worker into a buffer of its own
// that grows as its cards need (a writer never fails on it but for want of
// storage).
class ChunkOutput final : public DeckOutput {
 public:
  ChunkOutput() = default;
  // Empties the chunk, keeping its storage.
  void clear();
  const char* data() const { return buffer_.get(); }
  size_t size() const { return static_cast<size_t>(cursor_ - buffer_.get()); }
  int64_t records() const { return INT64_MAX - countdown_; }
  // Makes room for `bytes` in all; false when the storage cannot be had.
  bool reserve(size_t bytes);

  // Items written into a chunk are written here, on the thread rendering it.
  bool put_items(int64_t count, RangeWriter write, const CardWeight* weight) override;

 protected:
  bool put_slow(const char* text, size_t n) override;

 private:
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

class DeckUnit;

// Hands items [0, count) of a family to `deck` in chunks of about
// `chunk_cards` cards rendered by `workers` into `slots` (made or grown here;
// they are kept for the next family). An item heavier than a chunk is written
// straight to the deck on the calling thread, as is any chunk whose buffer
// could not be had. False when a card could not be taken; the deck then holds
// the cards before it, as if they had been written one by one.
bool put_in_chunks(DeckUnit& deck, Workers& workers, std::vector<std::unique_ptr<ChunkOutput>>& slots,
                   int64_t count, RangeWriter write, const CardWeight* weight, int64_t chunk_cards);

// The cards of items [0, count), card i built by render(card, i). Sets status
// to 1 when a card could not be taken (nothing is written after it).
template <class Render>
void put_cards(DeckOutput& out, int64_t count, Render&& render, int32_t& status) {
  if (count <= 0) return;
  auto cards = [&](DeckOutput& to, int64_t first, int64_t last) {
    for (int64_t i = first; i < last; ++i) {
      Card card;
      render(card, i);
      if (!to.put_record(card.data(), static_cast<size_t>(card.length()))) return false;
    }
    return true;
  };
  if (!out.put_items(count, cards, nullptr)) status = 1;
}

// The same for cards that carry a running state from one card to the next (a
// count, a memory of texts): each run of cards, wherever it starts, begins
// with state = start(first), and card i is built by render(card, i, state).
template <class Start, class Render>
void put_cards(DeckOutput& out, int64_t count, Start&& start, Render&& render, int32_t& status) {
  if (count <= 0) return;
  auto cards = [&](DeckOutput& to, int64_t first, int64_t last) {
    auto state = start(first);
    for (int64_t i = first; i < last; ++i) {
      Card card;
      render(card, i, state);
      if (!to.put_record(card.data(), static_cast<size_t>(card.length()))) return false;
    }
    return true;
  };
  if (!out.put_items(count, cards, nullptr)) status = 1;
}

// A pipeline's loop of writer calls: write(out, i, s) for items [0, count)
// in order, each writing to `out` and setting its own status s. Sets status to
// 1 when a call failed (no later call writes anything). `weight`, when given,
// tells how many cards item i writes; it is called once for every item, in
// item order, before any item is written by the workers.
template <class Write>
void write_each(DeckOutput& out, int64_t count, Write&& write, int32_t& status,
                const CardWeight* weight = nullptr) {
  if (count <= 0) return;
  auto items = [&](DeckOutput& to, int64_t first, int64_t last) {
    for (int64_t i = first; i < last; ++i) {
      int32_t s = 0;
      write(to, i, s);
      if (s != 0) return false;
    }
    return true;
  };
  if (!out.put_items(count, items, weight)) status = 1;
}

// The same for calls that carry a running state from one item to the next
// (where the item's record is): each run of items, wherever it starts, begins
// with state = start(first), and item i is written by write(out, i, state, s).
template <class Start, class Write>
void write_each(DeckOutput& out, int64_t count, Start&& start, Write&& write, int32_t& status,
                const CardWeight* weight = nullptr) {
  if (count <= 0) return;
  auto items = [&](DeckOutput& to, int64_t first, int64_t last) {
    auto state = start(first);
    for (int64_t i = first; i < last; ++i) {
      int32_t s = 0;
      write(to, i, state, s);
      if (s != 0) return false;
    }
    return true;
  };
  if (!out.put_items(count, items, weight)) status = 1;
}

}  // namespace mkdeck

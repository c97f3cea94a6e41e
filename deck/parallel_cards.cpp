#include "deck/parallel_cards.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "base/storage.h"
#include "deck/deck_unit.h"

namespace mkdeck {

// ---------------------------------------------------------------------------
// ChunkOutput

void ChunkOutput::clear() {
  cursor_ = buffer_.get();
  limit_ = buffer_.get() + capacity_;
  countdown_ = INT64_MAX;
}

bool ChunkOutput::reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  std::unique_ptr<char[]> larger;
  if (!obtained([&] { larger = std::make_unique_for_overwrite<char[]>(bytes); })) return false;
  const size_t used = size();
  if (used > 0) std::memcpy(larger.get(), buffer_.get(), used);
  buffer_ = std::move(larger);
  capacity_ = bytes;
  cursor_ = buffer_.get() + used;
  limit_ = buffer_.get() + capacity_;
  return true;
}

bool ChunkOutput::put_slow(const char* text, size_t n) {
  const size_t need = size() + n + 2;
  if (need > capacity_ && !reserve(std::max(need, 2 * capacity_))) return false;
  std::memcpy(cursor_, text, n);
  cursor_[n] = '\r';
  cursor_[n + 1] = '\n';
  cursor_ += n + 2;
  --countdown_;
  return true;
}

bool ChunkOutput::put_items(int64_t count, RangeWriter write, const CardWeight*) {
  return count <= 0 || write(*this, 0, count);
}

// ---------------------------------------------------------------------------
// The ordered hand-over

namespace {

// Where the chunks of a family begin: item starts[c] opens chunk c; a chunk
// that is one item heavier than a chunk is marked to be written straight to
// the deck.
struct ChunkPlan {
  int64_t count = 0;
  int64_t chunk_cards = 0;
  bool uniform = true;
  std::vector<int64_t> starts;  // chunks + 1 entries when not uniform
  std::vector<uint8_t> direct;

  int64_t chunks() const {
    return uniform ? (count + chunk_cards - 1) / chunk_cards : static_cast<int64_t>(starts.size()) - 1;
  }
  int64_t first(int64_t c) const { return uniform ? c * chunk_cards : starts[static_cast<size_t>(c)]; }
  int64_t last(int64_t c) const {
    return uniform ? std::min(count, (c + 1) * chunk_cards) : starts[static_cast<size_t>(c) + 1];
  }
  bool straight(int64_t c) const { return !uniform && direct[static_cast<size_t>(c)] != 0; }
};

// False when the plan's storage cannot be had.
bool make_plan(ChunkPlan& plan, int64_t count, const CardWeight* weight, int64_t chunk_cards) {
  plan.count = count;
  plan.chunk_cards = chunk_cards;
  plan.uniform = weight == nullptr;
  if (plan.uniform) return true;
  return obtained([&] {
    plan.starts.push_back(0);
    int64_t cards = 0;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t w = std::max<int64_t>((*weight)(i), 1);
      if (w > chunk_cards) {  // a chunk of its own, written straight to the deck
        if (plan.starts.back() != i) {
          plan.starts.push_back(i);
          plan.direct.push_back(0);
        }
        plan.starts.push_back(i + 1);
        plan.direct.push_back(1);
        cards = 0;
        continue;
      }
      if (cards > 0 && cards + w > chunk_cards) {
        plan.starts.push_back(i);
        plan.direct.push_back(0);
        cards = 0;
      }
      cards += w;
    }
    if (plan.starts.back() != count) {
      plan.starts.push_back(count);
      plan.direct.push_back(0);
    }
  });
}

// One slot of the window of chunks in flight.
struct SlotState {
  int64_t chunk = -1;  // the chunk it holds
  bool ready = false;  // rendered (or failed to), waiting to be handed over
  bool rendered = false;
};

}  // namespace

bool put_in_chunks(DeckUnit& deck, Workers& workers, std::vector<std::unique_ptr<ChunkOutput>>& slots,
                   int64_t count, RangeWriter write, const CardWeight* weight, int64_t chunk_cards) {
  ChunkPlan plan;
  if (!make_plan(plan, count, weight, chunk_cards)) return write(deck, 0, count);
  const int64_t chunks = plan.chunks();
  if (chunks < 2) return write(deck, 0, count);

  // Two chunks per worker in flight, each slot's buffer made once and kept,
  // here, with room for a chunk of the longest records: a worker then never
  // asks for storage (which would give it an allocator arena of its own, an
  // address-space reservation of 64 MiB per thread).
  const size_t window = static_cast<size_t>(std::min<int64_t>(2 * workers.size(), chunks));
  const size_t first_room = static_cast<size_t>(std::min<int64_t>(chunk_cards, 1 << 16)) * DeckOutput::kRecordRoom;
  if (!obtained([&] {
        while (slots.size() < window) slots.push_back(std::make_unique<ChunkOutput>());
      })) {
    return write(deck, 0, count);
  }
  for (size_t k = 0; k < window; ++k) {
    if (!slots[k]->reserve(first_room)) return write(deck, 0, count);
  }
  std::vector<SlotState> state;
  if (!obtained([&] { state.resize(window); })) return write(deck, 0, count);

  std::mutex mutex;
  std::condition_variable to_workers;  // a slot came free, or the hand-over stopped
  std::condition_variable to_writer;   // a chunk is ready
  int64_t next = 0;                     // the next chunk to render
  int64_t handed = 0;                   // chunks handed to the deck
  bool stop = false;

  auto render = [&](int) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      to_workers.wait(lock, [&] { return stop || next >= chunks || next - handed < static_cast<int64_t>(window); });
      if (stop || next >= chunks) return;
      const int64_t c = next++;
      SlotState& s = state[static_cast<size_t>(c) % window];
      ChunkOutput& out = *slots[static_cast<size_t>(c) % window];
      s.chunk = c;
      bool rendered = false;
      if (!plan.straight(c)) {
        lock.unlock();
        out.clear();
        // A chunk without storage is rendered again by the calling thread.
        if (!obtained([&] { rendered = write(out, plan.first(c), plan.last(c)); })) rendered = false;
        lock.lock();
      }
      s.rendered = rendered;
      s.ready = true;
      to_writer.notify_one();
    }
  };
  if (!workers.start(render)) return write(deck, 0, count);

  bool ok = true;
  for (int64_t c = 0; c < chunks && ok; ++c) {
    const size_t k = static_cast<size_t>(c) % window;
    bool rendered;
    {
      std::unique_lock<std::mutex> lock(mutex);
      to_writer.wait(lock, [&] { return state[k].ready && state[k].chunk == c; });
      rendered = state[k].rendered;
    }
    // A chunk the workers did not render (too heavy, or no storage for it)
    // is written here, straight to the deck: the same cards.
    if (rendered) {
      ok = deck.put_chunk(slots[k]->data(), slots[k]->size(), slots[k]->records());
    } else {
      ok = write(deck, plan.first(c), plan.last(c));
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      state[k].ready = false;
      handed = c + 1;
      if (!ok) stop = true;
    }
    to_workers.notify_all();
  }
  workers.wait();
  return ok;
}

}  // namespace mkdeck

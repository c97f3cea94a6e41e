// Cards rendered on every core, handed to the deck in file order.
//
// A large card family is cut into chunks of about kChunkCards cards. The run's
// workers render chunks, each into a buffer of its own; the calling thread
// hands them to the deck strictly in order, writing chunk k while the chunks
// after it are being rendered. At most two chunks per worker are in flight
// (rendered or being rendered, not yet handed over), so memory stays bounded
// whatever the family's size. With one thread (or no workers) the same
// writers render straight into the deck on the calling thread. The deck's
// bytes never depend on the thread count: a chunk is the same cards in the
// same order whoever renders it.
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

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "deck/card.h"
#include "deck/deck_output.h"

namespace mkdeck {

// Cards per chunk of a family rendered by the workers.
inline constexpr int64_t kChunkCards = 4096;

// The most threads a run uses, whatever the machine has: one thread hands the
// chunks to the file, and the kernel takes bytes no faster than a few cores
// render them.
inline constexpr int kMaxThreads = 16;

// The number of threads a run uses by default: the CPUs this process may run
// on (sched_getaffinity), at most kMaxThreads.
int default_thread_count();

// A fixed set of worker threads, started when first needed and stopped with
// the object. A pool of fewer than two threads never starts any. A thread the
// system will not start (too many processes, no address space for its stack)
// is one the pool goes without: it works with those that started, and when
// none did, start() says so and the calling thread does the work itself. The
// workers' stacks are small (kWorkerStack), so that the default count does not
// reserve address space a run under a memory limit cannot have.
class Workers {
 public:
  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The threads the pool means to start, and once it has tried, those that
  // started (1 when none did).
  int size() const { return threads_; }
  bool parallel() const { return tried_ ? !running_.empty() : threads_ >= 2; }

  // Runs task(k) on every worker k (0 to size() - 1) and returns at once.
  // False when no thread could be started: nothing runs then.
  bool start(FunctionRef<void(int)> task);
  // Waits until every worker has returned from the task started last.
  void wait();

  // Stack of each worker thread. What a worker runs keeps to small frames
  // (cards of 128 bytes, counters, a sort): the deepest use measured over the
  // test suite and large conversions was 28 KiB (32 KiB under
  // AddressSanitizer), an eighth of this.
  static constexpr size_t kWorkerStack = size_t{256} << 10;

 private:
  // What a started thread is given: its pool and its number.
  struct Seat {
    Workers* pool = nullptr;
    int k = 0;
  };
  static void* enter(void* seat);
  void start_threads();
  void serve(int k);

  int threads_;
  bool tried_ = false;  // the threads were started, as many as the system gave
  std::vector<Seat> seats_;
  std::vector<pthread_t> running_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::optional<FunctionRef<void(int)>> task_;  // the task started last
  uint64_t generation_ = 0;
  int busy_ = 0;
  bool stopping_ = false;
};

// Calls body(first, last) over ranges that cover [0, count), on the workers
// when there are several and the count is worth it, otherwise once on the
// calling thread. Ranges may run in any order and at the same time.
void parallel_for(Workers* workers, int64_t count, int64_t grain, FunctionRef<void(int64_t, int64_t)> body);

// What ranges of a parallel_for find, combined: `value` becomes `to` when `to`
// is smaller (lower_to) or larger (raise_to), whichever threads change it at
// the same time.
template <class T>
void lower_to(std::atomic<T>& value, T to) {
  T seen = value.load(std::memory_order_relaxed);
  while (to < seen && !value.compare_exchange_weak(seen, to, std::memory_order_relaxed)) {
  }
}
template <class T>
void raise_to(std::atomic<T>& value, T to) {
  T seen = value.load(std::memory_order_relaxed);
  while (to > seen && !value.compare_exchange_weak(seen, to, std::memory_order_relaxed)) {
  }
}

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

// Workers: the one pool of threads of every tool (the converter, the deck
// reader, binp diff, the Python module), parallel_for over it, and the
// reductions that combine what its ranges find (lower_to, raise_to).
//
// Whoever runs a piece of work owns its pool (a conversion's Run, a reading of
// a deck, a comparison of two decks) and passes it on, as a parameter, to what
// works on it. How many threads a pool has follows one rule in every tool
// (thread_count): the count the caller names, otherwise MKDECK_THREADS,
// otherwise the CPUs this process may run on; never more than kMaxThreads.
//
// A pool runs one task at a time, started and waited for on its user's
// thread. A job on a worker that asks its own pool for more work would wait
// for itself: that is a fault of the caller, which an assertion stops.
//
// The pool lives in this header alone (POSIX threads and the standard
// library), so that the deck reader, which links nothing of the converter,
// runs on the same pool as the converter.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/function_ref.h"

namespace mkdeck {

// The most threads a pool has, whatever the machine has: past a few cores the
// work of every tool waits on one thread (the deck handed to the file, the
// file read) rather than on the others.
inline constexpr int kMaxThreads = 16;

// The CPUs this process may run on (sched_getaffinity, so taskset counts), at
// most kMaxThreads.
inline int default_thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  return std::clamp(cpus, 1, kMaxThreads);
}

// The count of threads MKDECK_THREADS holds: decimal digits only (leading
// zeros read as usual), 1 or more; above kMaxThreads, kMaxThreads. 0 when it
// is unset or holds anything else: empty, 0, a sign, a blank or another
// character before, among or after the digits, a number beyond a long.
inline int environment_threads() {
  const char* text = std::getenv("MKDECK_THREADS");
  if (text == nullptr) return 0;
  long threads = 0;
  const char* end = text + std::strlen(text);
  const auto [at, error] = std::from_chars(text, end, threads);
  if (error != std::errc() || at != end || at == text || threads <= 0) return 0;
  return static_cast<int>(std::min<long>(threads, kMaxThreads));
}

// The threads of a tool's pool: `asked` when it is 1 or more (at most
// kMaxThreads), otherwise the count MKDECK_THREADS holds, otherwise
// default_thread_count().
inline int thread_count(int asked) {
  if (asked > 0) return std::min(asked, kMaxThreads);
  const int named = environment_threads();
  return named > 0 ? named : default_thread_count();
}

class Workers;
inline void parallel_for(Workers* workers, int64_t count, int64_t grain, FunctionRef<void(int64_t, int64_t)> body);

// A fixed set of worker threads, started when first needed and stopped with
// the object. A pool of fewer than two threads never starts any: its user
// does the work on its own thread. A thread the system will not start (too
// many processes, no address space for its stack) is one the pool goes
// without: it works with those that started, and when none did, start() says
// so and the user's thread does the work itself. The workers' stacks are
// small (kWorkerStack), so that the default count does not reserve address
// space a run under a memory limit cannot have.
//
// start(), wait(), size() and parallel() are for the pool's user, one thread
// at a time; the workers run the task and nothing else of the pool.
class Workers {
 public:
  explicit Workers(int threads) : threads_(std::clamp(threads, 1, kMaxThreads)) {}
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (int k = 0; k < started_; ++k) pthread_join(running_[static_cast<size_t>(k)], nullptr);
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The threads the pool means to start, and once it has tried, those that
  // started (1 when none did).
  int size() const { return threads_; }
  bool parallel() const { return tried_ ? started_ > 0 : threads_ >= 2; }

  // Runs task(k) on every worker k (0 to size() - 1) and returns at once.
  // False when no thread could be started: nothing runs then. The pool must
  // be idle (the task started last waited for), and the caller must not be
  // one of its workers.
  bool start(FunctionRef<void(int)> task) {
    assert(serving() != this && "a job on a worker asked its own pool for more work");
    if (!parallel()) return false;
    if (!tried_) {
      start_threads();
      if (!parallel()) return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      assert(busy_ == 0 && "the pool was started again before its task was waited for");
      task_.emplace(task);
      busy_ = threads_;
      ++generation_;
    }
    work_.notify_all();
    return true;
  }

  // Waits until every worker has returned from the task started last.
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
  }

  // Stack of each worker thread. What a worker runs keeps to small frames
  // (cards of 128 bytes, counters, a sort, a card's fields): the deepest use
  // measured over the test suite and large conversions was 28 KiB (32 KiB
  // under AddressSanitizer), an eighth of this.
  static constexpr size_t kWorkerStack = size_t{256} << 10;

 private:
  friend void parallel_for(Workers* workers, int64_t count, int64_t grain, FunctionRef<void(int64_t, int64_t)> body);

  // What a started thread is given: its pool and its number.
  struct Seat {
    Workers* pool = nullptr;
    int k = 0;
  };

  // The pool whose worker this thread is (null on any other thread).
  static const Workers*& serving() {
    static thread_local const Workers* pool = nullptr;
    return pool;
  }

  static void* enter(void* seat) {
    const Seat& s = *static_cast<const Seat*>(seat);
    serving() = s.pool;
    s.pool->serve(s.k);
    return nullptr;
  }

  void serve(int k) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      const FunctionRef<void(int)> task = *task_;
      lock.unlock();
      task(k);
      lock.lock();
      if (--busy_ == 0) done_.notify_all();
    }
  }

  // Starts the threads, each on a stack of kWorkerStack bytes (or the least
  // the system takes), one after another until the system refuses one
  // (EAGAIN: too many processes, or no room for a stack): the pool is then
  // the threads that started. Nothing here asks for storage.
  void start_threads() {
    tried_ = true;
    const int planned = threads_;
    threads_ = 1;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    const long least = sysconf(_SC_THREAD_STACK_MIN);
    const size_t stack = std::max(kWorkerStack, least > 0 ? static_cast<size_t>(least) : size_t{0});
    // Should the size be refused, the system's default stack is taken.
    (void)pthread_attr_setstacksize(&attributes, stack);
    for (int k = 0; k < planned; ++k) {
      Seat& seat = seats_[static_cast<size_t>(k)];
      seat = {this, k};
      if (pthread_create(&running_[static_cast<size_t>(k)], &attributes, &Workers::enter, &seat) != 0) break;
      ++started_;
    }
    pthread_attr_destroy(&attributes);
    if (started_ > 0) threads_ = started_;
  }

  int threads_;
  bool tried_ = false;  // the threads were started, as many as the system gave
  int started_ = 0;
  std::array<Seat, kMaxThreads> seats_{};
  std::array<pthread_t, kMaxThreads> running_{};
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::optional<FunctionRef<void(int)>> task_;  // the task started last
  uint64_t generation_ = 0;
  int busy_ = 0;
  bool stopping_ = false;
};

// Calls body(first, last) over ranges of `grain` items (the last one shorter)
// that cover [0, count): on the workers when there are several and the count
// is worth it, otherwise once on the calling thread. Ranges may run in any
// order and at the same time. Not to be called from a job on one of the
// workers' own threads.
inline void parallel_for(Workers* workers, int64_t count, int64_t grain, FunctionRef<void(int64_t, int64_t)> body) {
  assert((workers == nullptr || Workers::serving() != workers) && "a job on a worker asked its own pool for more work");
  if (count <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  if (workers == nullptr || !workers->parallel() || count <= grain) {
    body(0, count);
    return;
  }
  std::atomic<int64_t> next{0};
  auto task = [&](int) {
    for (;;) {
      const int64_t first = next.fetch_add(grain, std::memory_order_relaxed);
      if (first >= count) return;
      body(first, std::min(count, first + grain));
    }
  };
  if (!workers->start(task)) {
    body(0, count);
    return;
  }
  workers->wait();
}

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

}  // namespace mkdeck

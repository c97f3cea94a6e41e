// The pool of workers every tool runs on (base/workers.h): every item of a
// parallel_for done once, whatever the threads, the count and the grain; the
// task of start() once on every worker, on threads of their own that live as
// long as the pool; a pool of one thread starting none; the reductions under
// many threads at once; and a job that asks its own pool for more work, or a
// pool started twice, stopped by an assertion.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "base/workers.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::threads_now;
using test::threads_once;

TEST(Workers, AParallelForDoesEveryItemOnceInRangesOfItsGrain) {
  const struct {
    int threads;
    int64_t count;
    int64_t grain;
  } cases[] = {
      {1, 1000, 7},  {2, 1000, 7},   {3, 1000, 1}, {8, 100000, 13},
      {16, 5, 1},    // more workers than ranges
      {3, 10, 10},   // one range: on the calling thread
      {3, 11, 10},   // two ranges, the last of one item
      {3, 0, 4},     {3, -5, 4},     // nothing to do
      {3, 50, 0},    {3, 50, -3},    // a grain below 1 is 1
  };
  for (const auto& c : cases) {
    Workers workers(c.threads);
    const int64_t n = std::max<int64_t>(c.count, 0);
    // Twice on the same pool: its threads take the second task as the first.
    for (int round = 0; round < 2; ++round) {
      std::vector<std::atomic<int>> done(static_cast<size_t>(n));
      std::atomic<bool> ranges_fit{true};
      parallel_for(&workers, c.count, c.grain, [&](int64_t first, int64_t last) {
        // A range of the grain at most, or all items at once on the calling
        // thread.
        const bool whole = first == 0 && last == n;
        if (first < 0 || last > n || first >= last || (last - first > std::max<int64_t>(c.grain, 1) && !whole)) {
          ranges_fit = false;
        }
        for (int64_t i = std::max<int64_t>(first, 0); i < std::min(last, n); ++i) {
          done[static_cast<size_t>(i)].fetch_add(1);
        }
      });
      const std::string at = std::to_string(c.threads) + " threads, count " + std::to_string(c.count) +
                             ", grain " + std::to_string(c.grain) + ", round " + std::to_string(round);
      EXPECT_TRUE(ranges_fit) << at;
      EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](const std::atomic<int>& d) { return d.load() == 1; }))
          << at;
    }
  }
  // Without a pool, on the calling thread.
  std::vector<int64_t> firsts;
  parallel_for(nullptr, 100, 7, [&](int64_t first, int64_t last) {
    firsts.push_back(first);
    EXPECT_EQ(last, 100);
  });
  EXPECT_EQ(firsts, std::vector<int64_t>{0});
}

// Three workers run three ranges at the same time: each range waits until all
// three have begun (a pool that ran them one after another would never get
// there).
TEST(Workers, TheWorkersRunRangesAtTheSameTime) {
  Workers workers(3);
  std::atomic<int> begun{0};
  std::atomic<bool> all_at_once{true};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  parallel_for(&workers, 3, 1, [&](int64_t, int64_t) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    begun.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (begun.load() < 3) {
      if (std::chrono::steady_clock::now() > give_up) {
        all_at_once = false;
        return;
      }
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(all_at_once);
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "the calling thread waits";
}

// start() runs task(k) once on every worker k, each on a thread of its own,
// the same threads for every task; the threads start with the first task and
// are gone with the pool.
TEST(Workers, EveryWorkerTakesTheTaskOnAThreadOfItsOwn) {
  // A thread started and joined first, so that a thread the process starts
  // with its first one (ThreadSanitizer's own) is counted in before.
  std::thread([] {}).join();
  const int before = threads_now();
  {
    Workers workers(4);
    EXPECT_EQ(workers.size(), 4);
    EXPECT_TRUE(workers.parallel());
    EXPECT_EQ(threads_now(), before) << "no thread before the first task";
    std::vector<std::thread::id> first(4), second(4);
    std::vector<std::atomic<int>> taken(4);
    for (std::vector<std::thread::id>* seen : {&first, &second}) {
      auto task = [&](int k) {
        (*seen)[static_cast<size_t>(k)] = std::this_thread::get_id();
        taken[static_cast<size_t>(k)].fetch_add(1);
      };
      ASSERT_TRUE(workers.start(task));
      workers.wait();
    }
    for (const std::atomic<int>& t : taken) EXPECT_EQ(t.load(), 2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), 4u);
    EXPECT_EQ(threads_now(), before + 4);
  }
  EXPECT_EQ(threads_once(before), before);
}

// A pool of one thread (or of a count below one) starts none: start() says
// so and a parallel_for runs on the calling thread. A count above the most a
// pool has is that most.
TEST(Workers, APoolOfOneThreadStartsNone) {
  const int before = threads_now();
  for (int threads : {1, 0, -3}) {
    Workers workers(threads);
    EXPECT_EQ(workers.size(), 1) << threads;
    EXPECT_FALSE(workers.parallel()) << threads;
    int ran = 0;
    EXPECT_FALSE(workers.start([&](int) { ++ran; })) << threads;
    std::thread::id where;
    parallel_for(&workers, 1000, 1, [&](int64_t first, int64_t last) {
      where = std::this_thread::get_id();
      EXPECT_EQ(first, 0);
      EXPECT_EQ(last, 1000);
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(where, std::this_thread::get_id());
  }
  EXPECT_EQ(threads_now(), before);
  EXPECT_EQ(Workers(1000).size(), kMaxThreads);
}

// lower_to and raise_to keep the least and the largest of what every range
// finds, with eight threads changing the value at once, and never move the
// value the other way.
TEST(Workers, TheReductionsKeepTheLeastAndTheLargest) {
  std::vector<int64_t> values(1 << 20);
  std::iota(values.begin(), values.end(), -300000);
  std::shuffle(values.begin(), values.end(), std::mt19937(7));
  Workers workers(8);
  std::atomic<int64_t> least{INT64_MAX}, largest{INT64_MIN};
  parallel_for(&workers, static_cast<int64_t>(values.size()), 1000, [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; ++i) {
      lower_to(least, values[static_cast<size_t>(i)]);
      raise_to(largest, values[static_cast<size_t>(i)]);
    }
  });
  EXPECT_EQ(least.load(), -300000);
  EXPECT_EQ(largest.load(), -300000 + static_cast<int64_t>(values.size()) - 1);
  std::atomic<int> v{5};
  lower_to(v, 9);
  EXPECT_EQ(v.load(), 5);
  raise_to(v, 2);
  EXPECT_EQ(v.load(), 5);
}

// A job on a worker that asks its own pool for more work would wait for
// itself, and a pool started again before its task was waited for would lose
// it: both stop the program at an assertion (in builds with assertions).
TEST(Workers, AskingABusyPoolForWorkStopsAtAnAssertion) {
#ifdef NDEBUG
  GTEST_SKIP() << "a build without assertions";
#else
  const struct {
    const char* what;
    int (*run)();
  } cases[] = {
      {"a job asks its own pool",
       [] {
         Workers workers(2);
         parallel_for(&workers, 4, 1, [&](int64_t, int64_t) {
           parallel_for(&workers, 10, 1, [](int64_t, int64_t) {});
         });
         return 0;
       }},
      {"a task started on a busy pool",
       [] {
         Workers workers(2);
         std::atomic<bool> release{false};
         auto hold = [&](int) {
           while (!release.load()) std::this_thread::yield();
         };
         if (!workers.start(hold)) return 3;
         workers.start(hold);
         release = true;
         workers.wait();
         return 0;
       }},
  };
  for (const auto& c : cases) {
    // The child's assertion message goes to its standard error; it dies of
    // SIGABRT, which in_child reports as no exit status.
    const test::ChildRun child = test::in_child([&] { return c.run(); });
    EXPECT_EQ(child.status, -1) << c.what;
  }
#endif
}

}  // namespace
}  // namespace mkdeck

// The deck, the log and the outcome of a run do not depend on how many threads
// render it: every model of the suite, in both dialects, converted on one
// thread and on 2, 3 and 8 workers with chunks of many sizes (a chunk of one
// card, of a few cards, of the default size), compared byte for byte; and the
// thread count as MKDECK_THREADS gives it, to the converter and to binp's
// deck reading and comparison alike.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/workers.h"
#include "convert/pipeline_common.h"
#include "driver/driver.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "tools/box_model.h"

namespace mkdeck {
namespace {

using test::read_file;
using test::threads_now;
using test::threads_once;
using test::TempDir;

// A V2 model of many records of every kind: links, groups, truss tables,
// load steps of every kind with many items, bodies and body pairs, so that
// every family of records spans many chunks and many marks of its walk.
Model many_records_model() {
  Model m;
  init_model(m);
  EXPECT_EQ(make_box_model(6, 1, m), 1);
  const int32_t nodes = m.nNodes;
  for (int32_t i = 0; i < 300; ++i) {
    std::vector<int32_t> members;
    for (int32_t k = 0; k < i % 23; ++k) members.push_back((i * 7 + k * 13) % nodes);
    test::add_link(m, test::make_link(members, {i % 2, 1, 0, i % 3 == 0, 1, 0}));
  }
  for (int32_t g = 0; g < 150; ++g) {
    std::vector<int32_t> solids;
    for (int32_t k = 0; k < g % 9; ++k) solids.push_back((g * 31 + k) % m.nSolid);
    test::add_group(m, test::make_group(g, solids, {}, {0.5f * static_cast<float>(g), -1.0f, 2.0f}));
  }
  m.nTruss = 0;
  for (int32_t t = 0; t < 200; ++t) {
    std::vector<test::Point> points;
    for (int32_t p = 0; p < t % 17; ++p) points.push_back({0.25 * p, 1.0e3 * t - p});
    test::add_truss_table(m, points);
  }
  for (int32_t kind : {0, 1, 2, 3, 0, 2}) {
    std::vector<int32_t> items;
    for (int32_t k = 0; k < 2 * nodes / 3; ++k) items.push_back((k * 5 + kind) % nodes);
    LoadStep step = test::make_load_step(kind, {{0.0, 0.0}, {1.0, 2.0}}, items);
    for (size_t k = 0; k < step.item_val1.size(); ++k) step.item_val1.edit()[k] = 0.125f * static_cast<float>(k);
    test::add_load_step(m, step);
  }
  for (int32_t b = 0; b < 3; ++b) {
    std::vector<test::Face> faces;
    for (int32_t f = 0; f < 5000 * b; ++f) faces.push_back({f % nodes, (f + 1) % nodes, (f + 2) % nodes});
    test::add_body(m, b + 1, faces);
  }
  for (int32_t p = 0; p < 9000; ++p) test::add_body_pair(m, p % 3 + 1, (p + 1) % 3 + 1, 0.5f, -0.25f);
  for (int32_t p = 0; p < 7000; ++p) test::add_node_pair(m, p % nodes, (p * 3) % nodes);
  test::size_arrays(m);
  return m;
}

struct Subject {
  std::string name;
  Model model;
};

std::vector<Subject> subjects() {
  std::vector<Subject> all = {{"sample V1", test::sample_v1_model()},
                              {"sample V2", test::sample_v2_model()},
                              {"minimal V1", test::minimal_model(0)},
                              {"minimal V2", test::minimal_model(1)},
                              {"many records V2", many_records_model()}};
  Model many_v1 = many_records_model();
  many_v1.solver_type = 0;
  all.push_back({"many records V1", many_v1});
  for (int32_t n : {1, 2, 5, 11}) {
    for (int32_t dialect : {0, 1}) {
      Model box;
      init_model(box);
      EXPECT_EQ(make_box_model(n, dialect, box), 1);
      all.push_back({"box " + std::to_string(n) + (dialect == 0 ? " V1" : " V2"), box});
    }
  }
  return all;
}

struct Outcome {
  int result = 0;
  std::string deck;
  std::string log;
};

Outcome convert(const std::string& in, const TempDir& dir, const RunOptions& options) {
  const std::string out = dir.file("out.inp"), log = dir.file("run.log");
  const char* argv[] = {"mkdeck", in.c_str(), out.c_str(), log.c_str()};
  Outcome r;
  r.result = run_mkdeck(4, argv, options, nullptr);
  r.deck = read_file(out);
  r.log = read_file(log);
  return r;
}

TEST(ThreadCount, DecksLogsAndOutcomesAreTheSameForAnyThreadCount) {
  int compared = 0;
  for (const Subject& s : subjects()) {
    TempDir dir;
    const std::string in = dir.file("m.binp");
    ASSERT_EQ(save_model(s.model, in.c_str()), 1) << s.name;
    RunOptions one;
    one.threads = 1;
    const Outcome reference = convert(in, dir, one);
    ASSERT_EQ(reference.result, 0) << s.name << ":\n" << reference.log;
    for (int threads : {2, 3, 8}) {
      for (int64_t chunk : {1, 3, 64, 0}) {
        if (chunk == 1 && reference.deck.size() > 1000000) continue;  // a chunk per card: small decks only
        RunOptions options;
        options.threads = threads;
        options.deck.chunk_cards = chunk;
        const Outcome r = convert(in, dir, options);
        const std::string at = s.name + ", " + std::to_string(threads) + " threads, chunks of " +
                               (chunk == 0 ? std::string("the default") : std::to_string(chunk));
        EXPECT_EQ(r.result, reference.result) << at;
        EXPECT_TRUE(r.deck == reference.deck) << at;
        EXPECT_EQ(r.log, reference.log) << at;
        ++compared;
      }
    }
  }
  std::printf("  %d runs compared with their one-thread run\n", compared);
}

// A model large enough for the work before the cards to be shared as well:
// the surface's faces counted and distributed by ranges of elements, the
// SOLID cards' node-number table and counts, and the group of each solid (the
// box lists every other solid in one group and its first row in another; a
// third lists every solid but those of the first row, backwards, and a
// fourth the first row again). The same deck and log as on one thread, in
// both dialects.
TEST(ThreadCount, ALargeModelGivesTheSameDeckOnSeveralThreads) {
  for (int32_t dialect : {0, 1}) {
    Model box;
    init_model(box);
    ASSERT_EQ(make_box_model(45, dialect, box), 1);  // 546 750 solids
    std::vector<int32_t> backwards;
    for (int32_t e = box.nSolid - 1; e >= 6 * 45; --e) backwards.push_back(e);
    test::add_group(box, test::make_group(3, backwards, {}, {1.0f, 2.0f, 3.0f}));
    std::vector<int32_t> first_row;
    for (int32_t e = 0; e < 6 * 45; ++e) first_row.push_back(e);
    test::add_group(box, test::make_group(4, first_row, {}, {4.0f, 5.0f, 6.0f}));
    test::size_arrays(box);
    TempDir dir;
    const std::string in = dir.file("m.binp");
    ASSERT_EQ(save_model(box, in.c_str()), 1);
    RunOptions one;
    one.threads = 1;
    const Outcome reference = convert(in, dir, one);
    ASSERT_EQ(reference.result, 0) << reference.log;
    RunOptions three;
    three.threads = 3;
    const Outcome r = convert(in, dir, three);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.deck == reference.deck) << "dialect " << dialect;
    EXPECT_EQ(r.log, reference.log);
  }
}

// A failing run fails the same way: the same log, and the same cards before
// the failure, whether it fails at a card or because the model is refused.
TEST(ThreadCount, FailuresAreTheSameForAnyThreadCount) {
  TempDir dir;
  const std::string in = dir.file("m.binp");
  ASSERT_EQ(save_model(many_records_model(), in.c_str()), 1);
  for (long card : {1L, 500L, 2000L, 4000L, 9000L}) {
    RunOptions one;
    one.threads = 1;
    one.deck.fail_record = card;
    const Outcome reference = convert(in, dir, one);
    EXPECT_EQ(reference.result, -1);
    RunOptions several = one;
    several.threads = 3;
    several.deck.chunk_cards = 5;
    const Outcome r = convert(in, dir, several);
    EXPECT_EQ(r.result, -1) << card;
    EXPECT_TRUE(r.deck == reference.deck) << "card " << card;
    EXPECT_EQ(r.log, reference.log) << "card " << card;
  }
}

// One thread starts no thread; more start that many workers, which are gone
// when the run is.
TEST(ThreadCount, OneThreadStartsNoThread) {
  TempDir dir;
  const std::string in = dir.file("m.binp");
  Model box;
  init_model(box);
  ASSERT_EQ(make_box_model(12, 1, box), 1);
  ASSERT_EQ(save_model(box, in.c_str()), 1);
  for (int threads : {1, 3}) {
    const test::ChildRun child = test::in_child([&] {
      // A first run on workers, so that threads a runtime starts once along
      // with the first others (a sanitizer's) are there before counting.
      RunOptions warm_up;
      warm_up.threads = 3;
      if (convert(in, dir, warm_up).result != 0) return 102;
      // The most threads seen at any change of the deck file's size (one run
      // per change: the seam calls at the k-th only).
      const int before = threads_now();
      int most = before;
      for (long k = 1; k < 64; ++k) {
        threads_once(before);  // the last run's workers, joined, gone from the list too
        int seen = 0;
        RunOptions options;
        options.threads = threads;
        options.deck.size_change = k;
        options.deck.before_size_change = [&] { seen = threads_now(); };
        if (convert(in, dir, options).result != 0) return 100;
        if (seen == 0) break;  // the run made fewer than k changes
        most = std::max(most, seen);
      }
      if (threads_once(before) != before) return 101;  // the workers are gone with the run
      return most - before;  // the workers a run started
    });
    EXPECT_EQ(child.status, threads == 1 ? 0 : threads) << threads << " threads";
  }
}

TEST(ThreadCount, TheEnvironmentGivesAPositiveCountOrTheDefault) {
  const struct {
    const char* value;  // null: not set
    int threads;        // 0: the default
  } cases[] = {{nullptr, 0}, {"1", 1}, {"3", 3}, {"16", 16}, {"1000", 16}, {"0", 0}, {"-2", 0},
               {"", 0},      {"abc", 0}, {"3x", 0}, {" 3", 0}, {"99999999999999999999", 0}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("MKDECK_THREADS");
    } else {
      setenv("MKDECK_THREADS", c.value, 1);
    }
    EXPECT_EQ(options_from_environment().threads, c.threads) << (c.value != nullptr ? c.value : "(not set)");
  }
  unsetenv("MKDECK_THREADS");
}

// One rule gives every tool its threads (thread_count): a count the caller
// names, at most 16; otherwise MKDECK_THREADS as the program reads it;
// otherwise the CPUs this process may run on.
TEST(ThreadCount, EveryToolTakesItsThreadsByOneRule) {
  const int cpus = default_thread_count();
  const struct {
    const char* value;  // MKDECK_THREADS; null: not set
    int asked;          // the caller's count; 0: none
    int threads;
  } cases[] = {{nullptr, 0, cpus}, {"3", 0, 3},      {"3", 5, 5},         {"40", 0, 16},  {"1", 0, 1},
               {"abc", 0, cpus},   {"0", 2, 2},      {nullptr, 100, 16},  {"007", 0, 7},  {"-4", 0, cpus},
               {"", 1, 1},         {" 2", 0, cpus}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("MKDECK_THREADS");
    } else {
      setenv("MKDECK_THREADS", c.value, 1);
    }
    const std::string at = std::string(c.value != nullptr ? c.value : "(not set)") + ", asked " + std::to_string(c.asked);
    EXPECT_EQ(thread_count(c.asked), c.threads) << at;
    EXPECT_EQ(options_from_environment().threads, environment_threads()) << at;
  }
  unsetenv("MKDECK_THREADS");
}

// Without MKDECK_THREADS, the CPUs of the affinity mask (taskset), at most 16.
TEST(ThreadCount, TheDefaultIsTheCpusTheProcessMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(default_thread_count(), std::min(CPU_COUNT(&all), kMaxThreads));
  for (int wanted : {1, 2}) {
    if (CPU_COUNT(&all) < wanted) continue;
    const test::ChildRun child = test::in_child([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      int taken = 0;
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
          CPU_SET(cpu, &some);
          ++taken;
        }
      }
      if (sched_setaffinity(0, sizeof some, &some) != 0) return 100;
      unsetenv("MKDECK_THREADS");
      return thread_count(0);
    });
    EXPECT_EQ(child.status, wanted);
  }
}

// binp reading a deck, and comparing two, on the threads the environment
// gives. Each deck comes through a FIFO that stops after 12 MiB, once a long
// run of NODE cards has been read on the pool: binp then waits for the rest
// with every thread it has started still there, and they are counted. With
// MKDECK_THREADS=1 that is binp's one thread; with 3, `deck info` has three
// workers and the file's read ahead besides, `diff` a worker and a read
// ahead for each deck; unset, the CPUs decide as for 3. The output is the
// same every time.
class BinpProgram {
 public:
  BinpProgram(const std::vector<std::string>& args, const char* threads, const std::string& out) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("MKDECK_THREADS=", 0) != 0) env.emplace_back(*e);
    }
    if (threads != nullptr) env.push_back(std::string("MKDECK_THREADS=") + threads);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = args;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  bool started() const { return pid_ > 0; }

  // The program's threads once all of them have slept for a while (it waits
  // for its input); -1 when that does not happen within a minute.
  int threads_when_waiting() const {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int quiet = 0;
    int last = -1;
    while (std::chrono::steady_clock::now() < give_up) {
      int count = 0;
      bool sleeping = true;
      if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d)) {
          if (e->d_name[0] == '.') continue;
          ++count;
          std::ifstream stat(tasks + "/" + e->d_name + "/stat");
          std::string line;
          std::getline(stat, line);
          const size_t paren = line.rfind(')');
          if (paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'S') sleeping = false;
        }
        closedir(d);
      }
      quiet = sleeping && count == last ? quiet + 1 : 0;
      last = count;
      if (quiet >= 15) return count;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  int wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// Feeds `bytes` into the FIFO `path` once a reader has opened it (for a
// minute at most): the first `first` bytes, then the rest once `go` is set.
// A reader that goes away ends it (SIGPIPE is to be ignored).
void feed(const std::string& path, const std::string& bytes, size_t first, const std::atomic<bool>& go) {
  int fd = -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (errno != ENXIO || std::chrono::steady_clock::now() > give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto put = [&](size_t from, size_t to) {
    while (from < to) {
      const ssize_t n = ::write(fd, bytes.data() + from, to - from);
      if (n <= 0) return false;
      from += static_cast<size_t>(n);
    }
    return true;
  };
  if (put(0, first)) {
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    put(first, bytes.size());
  }
  ::close(fd);
}

TEST(ThreadCount, BinpReadsAndComparesDecksOnTheThreadsTheEnvironmentGives) {
  const std::string mkdeck_program = MKDECK_BINARY;
  const std::string binp = mkdeck_program.substr(0, mkdeck_program.rfind('/') + 1) + "tools/binp/binp";
  if (!test::file_exists(binp)) GTEST_SKIP() << "binp is not built (nlohmann-json)";
  // The sample deck with 250 000 NODE cards more (16 MB): its first 8 MiB
  // block holds a run of NODE cards long enough for the pool.
  const test::Conversion run = test::convert_model(test::sample_v2_model());
  ASSERT_EQ(run.process.exit_status, 0);
  const std::string& small = run.deck;
  const size_t cntnd = small.find("\r\nCNTND") + 2;
  const size_t first_node = small.find('\n', cntnd) + 1;
  const size_t after_nodes = small.find("\r\nCNTEL") + 2;
  ASSERT_LT(cntnd, first_node);
  ASSERT_LT(first_node, after_nodes);
  const int nodes = std::stoi(small.substr(cntnd + 10, 10));
  constexpr int kMore = 250000;
  char line[128];
  std::snprintf(line, sizeof line, "CNTND     %10d\r\n", nodes + kMore);
  std::string deck = small.substr(0, cntnd) + line + small.substr(first_node, after_nodes - first_node);
  for (int k = 1; k <= kMore; ++k) {
    std::snprintf(line, sizeof line, "NODE %10d%15s 2.50000000E+00-1.00000000E+00\r\n", nodes + k,
                  k % 2 == 0 ? " 1.00000000E+00" : " 3.12500000E-02");
    deck += line;
  }
  deck += small.substr(after_nodes);
  constexpr size_t kFirst = size_t{12} << 20;
  ASSERT_GT(deck.size(), kFirst + (size_t{1} << 20));

  test::TempDir dir;
  const int cpus = default_thread_count();
  const int spare = cpus >= 2 ? 1 : 0;  // the one thread of a pool of one starts nothing
#if defined(__SANITIZE_THREAD__)
  constexpr bool kAlone = false;  // ThreadSanitizer runs a thread of its own
#else
  constexpr bool kAlone = true;
#endif
  const struct {
    const char* command;
    const char* threads;  // null: not set
    int more;             // threads beyond the one of MKDECK_THREADS=1
  } cases[] = {{"deck info", "1", 0},
               {"deck info", "3", 3 + 1},
               {"deck info", nullptr, spare * (cpus + 1)},
               {"diff", "1", 0},
               {"diff", "3", 2 + 2},
               {"diff", nullptr, spare * 4}};
  int alone = -1;
  std::string outputs[2];
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  for (const auto& c : cases) {
    const std::string command = c.command;
    const bool diff = command == "diff";
    const std::string at = command + ", MKDECK_THREADS " + (c.threads != nullptr ? c.threads : "not set");
    std::vector<std::string> fifos = {dir.file("a.inp")};
    if (diff) fifos.push_back(dir.file("b.inp"));
    for (const std::string& f : fifos) {
      unlink(f.c_str());
      ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
    }
    std::vector<std::string> args = {binp};
    if (diff) {
      args.insert(args.end(), {"diff", fifos[0], fifos[1]});
    } else {
      args.insert(args.end(), {"deck", "info", fifos[0]});
    }
    BinpProgram program(args, c.threads, dir.file("out"));
    ASSERT_TRUE(program.started()) << at;
    std::atomic<bool> go{false};
    std::vector<std::thread> feeders;
    for (const std::string& f : fifos) feeders.emplace_back(feed, f, std::cref(deck), kFirst, std::cref(go));
    const int threads = program.threads_when_waiting();
    go = true;
    for (std::thread& t : feeders) t.join();
    const int status = program.wait();
    EXPECT_EQ(status, 0) << at << ": " << test::read_file(dir.file("out"));
    std::string& expected = outputs[diff ? 1 : 0];
    if (expected.empty()) expected = test::read_file(dir.file("out"));
    EXPECT_EQ(test::read_file(dir.file("out")), expected) << at;
    if (c.threads != nullptr && std::string(c.threads) == "1") {
      alone = threads;
      if (kAlone) {
        EXPECT_EQ(threads, 1) << at;
      }
    }
    if (kAlone || c.more == 0) {
      EXPECT_EQ(threads, alone + c.more) << at;
    } else {
      // ThreadSanitizer starts its own thread with binp's first one.
      EXPECT_TRUE(threads == alone + c.more || threads == alone + c.more + 1) << at << ": " << threads;
    }
  }
  sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace mkdeck

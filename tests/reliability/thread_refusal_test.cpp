// Threads the system will not start: a run goes without them. Under a limit of
// processes (ulimit -u, which binds an ordinary user: as the superuser the run
// is made nobody's) no thread, or only some, can be started; under a limit of
// address space (ulimit -v) the threads' stacks may not fit. Either way the
// run ends as it would on one thread: the same deck, the same log, exit 0, no
// word on standard error, never an abort.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "deck/parallel_cards.h"
#include "reliability_support.h"
#include "support/test_support.h"

namespace mkdeck::reliability {
namespace {

// A sanitizer's runtime maps far more address space than a limit that binds
// the converter leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitable = false;
#else
constexpr bool kAddressSpaceLimitable = true;
#endif

struct Limits {
  long processes = 0;           // RLIMIT_NPROC (0: none); the run is nobody's when run by the superuser
  long address_space_kib = 0;   // RLIMIT_AS in KiB (0: none)
};

// In a child process (one thread): takes on the limits, as nobody when the
// limit of processes must bind. False when they cannot be had.
bool take_on(const Limits& limits) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (limits.processes > 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
          setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
        return false;
      }
    }
    // After the change of user, so that the limit does not bar the program
    // itself from starting (the kernel checks it at the change).
    const rlimit processes{static_cast<rlim_t>(limits.processes), static_cast<rlim_t>(limits.processes)};
    if (setrlimit(RLIMIT_NPROC, &processes) != 0) return false;
  }
  if (limits.address_space_kib > 0) {
    const rlim_t bytes = static_cast<rlim_t>(limits.address_space_kib) * 1024;
    const rlimit space{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &space) != 0) return false;
  }
  return true;
}

struct LimitedRun {
  int status = -1;  // exit status, or 128 + the signal that ended it; 126: the limits could not be had
  std::string err;
};

// mkdeck ARGS in `dir`, on `threads` threads (MKDECK_THREADS), under `limits`.
LimitedRun run_mkdeck_limited(const std::vector<std::string>& args, const std::string& dir, int threads,
                       const Limits& limits) {
  test::TempDir streams;
  const std::string err_path = streams.file("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) _exit(125);
    setenv("MKDECK_THREADS", std::to_string(threads).c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check at exit runs on a task of its own, which the limit of
    // processes refuses as it refuses the run's threads.
    if (limits.processes > 0) {
      const char* before = getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(before != nullptr ? before : "") + ":detect_leaks=0").c_str(), 1);
    }
#endif
    if (!take_on(limits)) _exit(126);
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(MKDECK_BINARY)};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(MKDECK_BINARY, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  LimitedRun run;
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.status = 128 + WTERMSIG(wstatus);
  run.err = file_bytes(err_path);
  return run;
}

TEST(ThreadRefusal, ARunGoesWithoutTheThreadsTheSystemWillNotStart) {
  const struct Case {
    const char* what;
    int threads;
    Limits limits;
    bool address_space;  // a limit of address space (not under a sanitizer)
  } cases[] = {
      {"ulimit -u 1, two threads: none starts", 2, {1, 0}, false},
      {"ulimit -u 3, sixteen threads: two start", 16, {3, 0}, false},
      {"ulimit -v 80000, sixteen threads", 16, {0, 80000}, true},
  };
  for (int dialect : {0, 1}) {
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // 6000 solids: families of more than one chunk, so that the run starts
    // its workers.
    put_file(dir.file("m.binp"), image_of(box_model(10, dialect)));
    const LimitedRun reference = run_mkdeck_limited({"m.binp", "one.inp", "one.log"}, dir.path(), 1, {});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string deck = file_bytes(dir.file("one.inp")), log = file_bytes(dir.file("one.log"));
    for (const Case& c : cases) {
      if (c.address_space && !kAddressSpaceLimitable) continue;
      const std::string at = std::string(c.what) + (dialect == 0 ? ", V1" : ", V2");
      const LimitedRun r = run_mkdeck_limited({"m.binp", "out.inp", "run.log"}, dir.path(), c.threads, c.limits);
      ASSERT_NE(r.status, 126) << at << ": the limits could not be set";
      EXPECT_EQ(r.status, 0) << at << ":\n" << r.err;
      EXPECT_EQ(r.err, "") << at;
      EXPECT_TRUE(file_bytes(dir.file("out.inp")) == deck) << at;
      EXPECT_EQ(file_bytes(dir.file("run.log")), log) << at;
      unlink(dir.file("out.inp").c_str());
      unlink(dir.file("run.log").c_str());
    }
  }
}

// The pool itself: it works with the threads that started, and with none, the
// calling thread does the work; every range is done once either way.
TEST(ThreadRefusal, APoolWorksWithTheThreadsThatStarted) {
  for (long processes : {1L, 3L}) {
    const test::ChildRun child = test::in_child([&] {
      if (!take_on({processes, 0})) return 126;
      Workers workers(8);
      std::vector<std::atomic<int>> done(10000);
      parallel_for(&workers, static_cast<int64_t>(done.size()), 7, [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) done[static_cast<size_t>(i)].fetch_add(1);
      });
      for (const std::atomic<int>& d : done) {
        if (d.load() != 1) return 1;
      }
      // Without a thread the pool no longer offers itself; with some (as
      // many as nobody's other processes leave), it is as large as what
      // started.
      if (processes == 1) return workers.parallel() ? 2 : 0;
      return !workers.parallel() || workers.size() < 8 ? 0 : 3;
    });
    EXPECT_EQ(child.status, 0) << "ulimit -u " << processes;
  }
}

}  // namespace
}  // namespace mkdeck::reliability

// The deck and the model file under misuse and faults, with the real program:
// names that lead to the model file or put the deck and the log in one file,
// a deck moved away during the run, kills at every change of the deck file's
// size and at random moments, two runs on one deck at once, and a file-size
// limit with the signal's default action. Whatever happens, the model file
// never changes, a deck file holds an END card only as the last card of a
// complete deck, and exit 0 means that the deck file holds that run's deck.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "deck/deck_unit.h"
#include "driver/driver.h"
#include "reliability_support.h"
#include "support/model_fixtures.h"

namespace mkdeck::reliability {
namespace {

// A run of the real program in `cwd`, started and left running; standard error
// goes to `err`. With `file_limit` the sizes of the files it writes are
// limited, and SIGXFSZ has its default action.
pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& err,
            rlim_t file_limit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (file_limit != RLIM_INFINITY) {
      const rlimit rl{file_limit, file_limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
    }
    signal(SIGXFSZ, SIG_DFL);
    FILE* e = std::freopen(err.c_str(), "w", stderr);
    if (e == nullptr || chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(MKDECK_BINARY)};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(MKDECK_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status as the shell sees it (0..255), or -1000 - the signal that ended it.
int outcome_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return -1000 - WTERMSIG(wstatus);
  return -1;
}

int wait_for(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return outcome_of(wstatus);
}

int run_program(const std::vector<std::string>& args, const std::string& cwd, const std::string& err,
                rlim_t file_limit = RLIM_INFINITY) {
  return wait_for(spawn(args, cwd, err, file_limit));
}

// A run stopped (SIGSTOP) once its log shows `line`; ended on the way out if a
// test left it behind.
class StoppedRun {
 public:
  StoppedRun(const std::vector<std::string>& args, const std::string& cwd, const std::string& log,
             const std::string& line)
      : pid_(spawn(args, cwd, cwd + "/stopped.err")) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      int wstatus = 0;
      if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        pid_ = -1;
        ended_early_ = outcome_of(wstatus);
        return;
      }
      if (file_bytes(log).find(line) != std::string::npos) {
        kill(pid_, SIGSTOP);
        waitpid(pid_, &wstatus, WUNTRACED);
        stopped_ = WIFSTOPPED(wstatus);
        if (!stopped_) pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  ~StoppedRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_for(pid_);
    }
  }
  StoppedRun(const StoppedRun&) = delete;
  StoppedRun& operator=(const StoppedRun&) = delete;

  // True when the run was caught before its end; otherwise how it ended.
  bool stopped() const { return stopped_; }
  int ended_early() const { return ended_early_; }

  // Lets it go on to its end: its exit status.
  int resume() {
    kill(pid_, SIGCONT);
    const int status = wait_for(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
  int ended_early_ = 0;
};

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void put_text(const std::string& path, const std::string& bytes) {
  put_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A file that is not a deck: two old decks spliced, so that an END card sits
// in its middle and its end is cut short.
std::string spliced_file(size_t bytes) {
  const std::string second = stale_deck(bytes / 2);
  return stale_deck(bytes / 2) + second.substr(0, second.size() - 20);
}

// What a deck file may hold once a run on it has been killed: the old file as
// it was (the run had not opened it), no END card at all (and no start of one
// on its last line), or the complete deck.
::testing::AssertionResult sound_after_kill(const std::string& file, const std::string& old,
                                            const std::string& full) {
  if (file == old || file == full) return ::testing::AssertionSuccess();
  const size_t ends = end_cards(file);
  if (ends != 0) {
    return ::testing::AssertionFailure() << ends << " END card(s) in a file of " << file.size()
                                         << " bytes that is not the complete deck of " << full.size();
  }
  const size_t last_line = file.rfind("\r\n");
  const size_t start = last_line == std::string::npos ? 0 : last_line + 2;
  if (file.compare(start, 3, "END") == 0) {
    return ::testing::AssertionFailure() << "the file ends with the start of an END card";
  }
  return ::testing::AssertionSuccess();
}

// Every file of a directory: its bytes, or for a symbolic link its target.
std::map<std::string, std::string> contents(const ScratchDir& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : dir.names()) {
    struct stat st {};
    lstat(dir.file(name).c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(dir.file(name).c_str(), target, sizeof target);
      out[name] = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      out[name] = file_bytes(dir.file(name));
    }
  }
  return out;
}

std::string same_file_message(const std::string& what, const std::string& name, const std::string& of,
                              const std::string& other) {
  return "\n### ERROR!! ###\n" + what + "(" + name + ") is the same file as " + of + "(" + other + ") !\n\n";
}

// A V2 model that takes long enough to convert that a run can be stopped in
// the middle of writing its deck.
const std::string& big_model() {
  static const std::string bytes = text(image_of(box_model(20, 1)));
  return bytes;
}

TEST(DeckSafety, NameMisuse) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes, before the run
    std::vector<std::pair<std::string, std::string>> links;  // symbolic link, its target
    std::vector<std::pair<std::string, std::string>> hard;   // hard link, the file it names
    std::string err;                                         // standard error of a refused run
    void (*during)(const ScratchDir&) = nullptr;             // done to a stopped run
  };
  const std::string old = stale_deck(5000);
  const std::string other = "another tool's file\n";
  const auto deck_is_model = [&](const std::string& deck) {
    return same_file_message("OT-NAME", deck, "IN-NAME", "m.binp");
  };
  const auto log_is_model = [&](const std::string& log) {
    return same_file_message("LOG-NAME", log, "IN-NAME", "m.binp");
  };
  const auto log_is_deck = [&](const std::string& log) {
    return same_file_message("LOG-NAME", log, "OT-NAME", "out.inp");
  };
  const std::vector<Case> cases = {
      {"model as deck", {"m.binp", "m.binp"}, {}, {}, {}, deck_is_model("m.binp")},
      {"model as deck, with a log", {"m.binp", "m.binp", "run.log"}, {}, {}, {}, deck_is_model("m.binp")},
      {"model as deck by another path", {"m.binp", "./m.binp", "run.log"}, {}, {}, {}, deck_is_model("./m.binp")},
      {"model as deck through a symbolic link", {"m.binp", "link.inp", "run.log"}, {}, {{"link.inp", "m.binp"}},
       {}, deck_is_model("link.inp")},
      {"model as deck, the model named through a link",
       {"mlink.binp", "m.binp"},
       {},
       {{"mlink.binp", "m.binp"}},
       {},
       same_file_message("OT-NAME", "m.binp", "IN-NAME", "mlink.binp")},
      {"model as log", {"m.binp", "out.inp", "m.binp"}, {}, {}, {}, log_is_model("m.binp")},
      {"model as log through a hard link", {"m.binp", "out.inp", "hard.log"}, {}, {}, {{"hard.log", "m.binp"}},
       log_is_model("hard.log")},
      {"deck as log, a new file", {"m.binp", "out.inp", "out.inp"}, {}, {}, {}, log_is_deck("out.inp")},
      {"deck as log by another path, a new file", {"m.binp", "out.inp", "./out.inp"}, {}, {}, {},
       log_is_deck("./out.inp")},
      {"deck as log, an old deck", {"m.binp", "out.inp", "out.inp"}, {{"out.inp", old}}, {}, {},
       log_is_deck("out.inp")},
      {"deck as log through a symbolic link", {"m.binp", "out.inp", "link.log"}, {{"out.inp", old}},
       {{"link.log", "out.inp"}}, {}, log_is_deck("link.log")},
      {"log a dangling link to the deck's name", {"m.binp", "out.inp", "link.log"}, {},
       {{"link.log", "out.inp"}}, {}, log_is_deck("link.log")},
      {"deck a dangling link to the log's name", {"m.binp", "link.inp", "run.log"}, {},
       {{"link.inp", "run.log"}}, {}, same_file_message("LOG-NAME", "run.log", "OT-NAME", "link.inp")},
      {"log a chain of dangling links to the deck's name", {"m.binp", "out.inp", "a.log"}, {},
       {{"a.log", "b.log"}, {"b.log", "./out.inp"}}, {}, log_is_deck("a.log")},
      {"deck renamed during the run, another file put in its place",
       {"m.binp", "out.inp", "run.log"},
       {{"out.inp", old}, {"other.inp", other}},
       {},
       {},
       "",
       [](const ScratchDir& d) {
         ASSERT_EQ(rename(d.file("out.inp").c_str(), d.file("moved.inp").c_str()), 0);
         ASSERT_EQ(link(d.file("other.inp").c_str(), d.file("out.inp").c_str()), 0);
       }},
      {"deck's symbolic link pointed elsewhere during the run",
       {"m.binp", "out.inp", "run.log"},
       {{"moved.inp", old}, {"other.inp", other}},
       {{"out.inp", "moved.inp"}},
       {},
       "",
       [](const ScratchDir& d) {
         ASSERT_EQ(unlink(d.file("out.inp").c_str()), 0);
         ASSERT_EQ(symlink("other.inp", d.file("out.inp").c_str()), 0);
       }},
  };
  ScratchDir errs;
  for (const Case& c : cases) {
    ScratchDir dir;
    put_text(dir.file("m.binp"), big_model());
    for (const auto& [name, bytes] : c.files) put_text(dir.file(name), bytes);
    for (const auto& [name, target] : c.links) ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
    for (const auto& [name, file] : c.hard) ASSERT_EQ(link(dir.file(file).c_str(), dir.file(name).c_str()), 0);
    const std::map<std::string, std::string> before = contents(dir);
    const std::string err = errs.file("err");

    if (c.during == nullptr) {
      EXPECT_EQ(run_program(c.args, dir.path(), err), 255) << c.what;
      EXPECT_EQ(file_bytes(err), c.err) << c.what;
      EXPECT_TRUE(contents(dir) == before) << c.what << ": a file was created or changed";
      continue;
    }
    StoppedRun run(c.args, dir.path(), dir.file("run.log"), "WRITE 1 COMPLETE");
    ASSERT_TRUE(run.stopped()) << c.what << ": the run ended (" << run.ended_early() << ") before it was stopped";
    c.during(dir);
    EXPECT_EQ(run.resume(), 255) << c.what;
    EXPECT_TRUE(file_bytes(dir.file("other.inp")) == other) << c.what << ": the other file was changed";
    EXPECT_TRUE(file_bytes(dir.file("m.binp")) == big_model()) << c.what;
    const std::string log = file_bytes(dir.file("run.log"));
    EXPECT_NE(log.find(kWriteErrorLine + "\n### ERROR!! ###\n FUNC [write_solv2] failed\n\n"), std::string::npos)
        << c.what << ":\n" << log;
    const std::string opened = file_bytes(dir.file("moved.inp"));
    EXPECT_EQ(end_cards(opened), 0u) << c.what << ": the deck that went into the moved file";
    EXPECT_GT(opened.size(), kDeckBlockSize) << c.what;
  }
}

// A run killed right before each change of its deck file's size, over old
// files shorter and longer than the deck, and one that is not a deck.
TEST(DeckSafety, KillAtEachSizeChangeOfTheDeckFile) {
  struct Subject {
    std::string name;
    Model model;
  };
  const Subject subjects[] = {{"box 12 V2", box_model(12, 1)}, {"sample V1", test::sample_v1_model()}};
  size_t kills = 0;
  for (const ThreadSetting& setting : thread_settings()) {
  for (const Subject& s : subjects) {
    ScratchDir dir;
    const std::string in = dir.file("m.binp"), out = dir.file("out.inp"), log = dir.file("run.log");
    put_file(in, image_of(s.model));
    const char* argv[] = {"mkdeck", in.c_str(), out.c_str(), log.c_str()};
    ASSERT_EQ(run_mkdeck(4, argv, setting.options, nullptr), 0) << s.name;
    const std::string full = file_bytes(out);
    const std::pair<std::string, std::string> olds[] = {{"no old file", ""},
                                                         {"a shorter old deck", stale_deck(full.size() / 3)},
                                                         {"a longer old deck", stale_deck(2 * full.size())},
                                                         {"not a deck", spliced_file(2 * full.size())},
                                                         {"two decks joined", stale_deck(full.size()) +
                                                                                  stale_deck(full.size() / 2)}};
    for (const auto& [what, old] : olds) {
      bool completed = false;
      for (long k = 1; k <= 16 && !completed; ++k) {
        const std::string at = setting.name + ", " + s.name + ", " + what + ", size change " + std::to_string(k);
        unlink(out.c_str());
        if (!old.empty()) put_text(out, old);
        const pid_t pid = fork();
        if (pid == 0) {
          RunOptions options = setting.options;
          options.deck.size_change = k;
          options.deck.before_size_change = [] { kill(getpid(), SIGKILL); };
          _exit(run_mkdeck(4, argv, options, nullptr) == 0 ? 0 : 1);
        }
        const int status = wait_for(pid);
        const std::string file = file_bytes(out);
        if (status == 0) {
          completed = true;
          EXPECT_TRUE(file == full) << at;
          EXPECT_GE(k, 3) << at << ": the deck's size changes at least for its cards and its END card";
        } else {
          ASSERT_EQ(status, -1000 - SIGKILL) << at;
          ++kills;
          EXPECT_TRUE(sound_after_kill(file, old, full)) << at;
        }
      }
      EXPECT_TRUE(completed) << s.name << ", " << what;
    }
  }
  }
  std::printf("  %zu runs killed at a size change of their deck file\n", kills);
}

// The real program killed at random moments, over old decks longer and shorter
// than its deck, and over a file that is not a deck.
TEST(DeckSafety, KillAtRandomMoments) {
  ScratchDir dir;
  put_file(dir.file("m.binp"), image_of(box_model(16, 1)));
  const std::vector<std::string> args = {"m.binp", "out.inp", "run.log"};
  const std::string err = dir.file("err");
  ASSERT_EQ(run_program(args, dir.path(), err), 0);
  const std::string full = file_bytes(dir.file("out.inp"));
  const std::string olds[] = {"", stale_deck(full.size() / 3), stale_deck(2 * full.size()),
                              spliced_file(2 * full.size())};
  // How long a run takes here: the shortest of a few, over each old file.
  double run_us = 1e12;
  for (const std::string& old : olds) {
    put_text(dir.file("out.inp"), old);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program(args, dir.path(), err), 0);
    const auto t1 = std::chrono::steady_clock::now();
    run_us = std::min(run_us, std::chrono::duration<double, std::micro>(t1 - t0).count());
    ASSERT_TRUE(file_bytes(dir.file("out.inp")) == full);
  }

  std::mt19937 random(20240607);
  std::uniform_real_distribution<double> moment(0.0, run_us);
  int killed = 0, finished = 0;
  // Every other run on one thread, the others on three.
  for (int i = 0; i < 24; ++i) {
    const std::string& old = olds[i % 4];
    unlink(dir.file("out.inp").c_str());
    if (!old.empty()) put_text(dir.file("out.inp"), old);
    const long delay = static_cast<long>(moment(random));
    setenv("MKDECK_THREADS", (i / 4) % 2 == 0 ? "1" : "3", 1);
    const pid_t pid = spawn(args, dir.path(), err);
    unsetenv("MKDECK_THREADS");
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(pid, SIGKILL);
    const int status = wait_for(pid);
    const std::string at = "old file " + std::to_string(i % 4) + ((i / 4) % 2 == 0 ? ", one thread" : ", three threads") +
                           ", kill after " + std::to_string(delay) + " us";
    if (status == 0) {
      ++finished;
      EXPECT_TRUE(file_bytes(dir.file("out.inp")) == full) << at;
    } else {
      ASSERT_EQ(status, -1000 - SIGKILL) << at;
      ++killed;
      EXPECT_TRUE(sound_after_kill(file_bytes(dir.file("out.inp")), old, full)) << at;
    }
  }
  EXPECT_GE(killed, 12) << "most kills should land inside a run";
  std::printf("  runs of %.0f ms: %d killed, %d finished first\n", run_us / 1000, killed, finished);
}

// Two runs on one deck: while one writes it, the other fails at once with the
// Open-Error message and leaves the file alone; the first ends with its own
// deck. Devices are not locked: two runs into /dev/null both work.
TEST(DeckSafety, TwoRunsOnOneDeck) {
  ScratchDir dir;
  put_text(dir.file("a.binp"), big_model());
  put_file(dir.file("b.binp"), image_of(test::sample_v1_model()));
  const std::string err = dir.file("err");
  ASSERT_EQ(run_program({"a.binp", "a.inp", "ref.log"}, dir.path(), err), 0);
  ASSERT_EQ(run_program({"b.binp", "b.inp", "ref.log"}, dir.path(), err), 0);
  const std::string deck_a = file_bytes(dir.file("a.inp")), deck_b = file_bytes(dir.file("b.inp"));

  for (const bool over_old : {false, true}) {
    unlink(dir.file("out.inp").c_str());
    unlink(dir.file("a.log").c_str());
    if (over_old) put_text(dir.file("out.inp"), stale_deck(2 * deck_a.size()));
    StoppedRun a({"a.binp", "out.inp", "a.log"}, dir.path(), dir.file("a.log"), "WRITE 1 COMPLETE");
    ASSERT_TRUE(a.stopped()) << "the first run ended (" << a.ended_early() << ") before it was stopped";
    const std::string while_a = file_bytes(dir.file("out.inp"));
    EXPECT_EQ(run_program({"b.binp", "out.inp", "b.log"}, dir.path(), err), 255);
    EXPECT_NE(file_bytes(dir.file("b.log")).find("\n### ERROR!! ###\nOT-NAME(out.inp) is Open-Error !\n\n"),
              std::string::npos);
    EXPECT_TRUE(file_bytes(dir.file("out.inp")) == while_a) << "the second run changed the deck";
    EXPECT_EQ(a.resume(), 0);
    EXPECT_TRUE(file_bytes(dir.file("out.inp")) == deck_a);
    // Once the first has ended, the next one writes the file.
    EXPECT_EQ(run_program({"b.binp", "out.inp", "b.log"}, dir.path(), err), 0);
    EXPECT_TRUE(file_bytes(dir.file("out.inp")) == deck_b);
  }

  unlink(dir.file("a.log").c_str());
  StoppedRun a({"a.binp", "/dev/null", "a.log"}, dir.path(), dir.file("a.log"), "WRITE 1 COMPLETE");
  ASSERT_TRUE(a.stopped());
  EXPECT_EQ(run_program({"b.binp", "/dev/null", "b.log"}, dir.path(), err), 0);
  EXPECT_EQ(a.resume(), 0);

  // Runs of about the same length started together: each ends with 0 and the
  // file then holds its deck, or one of the two fails with the Open-Error
  // message; never a mixed deck.
  put_file(dir.file("a.binp"), image_of(box_model(12, 1)));
  put_file(dir.file("b.binp"), image_of(box_model(12, 0)));
  ASSERT_EQ(run_program({"a.binp", "a.inp", "ref.log"}, dir.path(), err), 0);
  ASSERT_EQ(run_program({"b.binp", "b.inp", "ref.log"}, dir.path(), err), 0);
  const std::string race_a = file_bytes(dir.file("a.inp")), race_b = file_bytes(dir.file("b.inp"));
  int both = 0, one = 0;
  for (int i = 0; i < 8; ++i) {
    put_text(dir.file("out.inp"), stale_deck(race_a.size() / 2));
    const pid_t pa = spawn({"a.binp", "out.inp", "a.log"}, dir.path(), err);
    const pid_t pb = spawn({"b.binp", "out.inp", "b.log"}, dir.path(), dir.file("err-b"));
    const int sa = wait_for(pa), sb = wait_for(pb);
    const std::string deck = file_bytes(dir.file("out.inp"));
    EXPECT_TRUE((sa == 0 && deck == race_a) || (sb == 0 && deck == race_b)) << i << ": " << sa << ", " << sb;
    for (const auto& [status, log] : {std::pair{sa, "a.log"}, std::pair{sb, "b.log"}}) {
      if (status != 0) {
        EXPECT_EQ(status, 255) << i;
        EXPECT_NE(file_bytes(dir.file(log)).find("OT-NAME(out.inp) is Open-Error"), std::string::npos) << i;
      }
    }
    (sa == 0 && sb == 0 ? both : one) += 1;
  }
  std::printf("  runs started together: %d times both went through one after the other, %d times one was refused\n",
              both, one);
}

// A run refused by another run touches nothing of that run. With one log name
// for both (the defaults, as two runs in one folder have), the second run
// neither empties nor writes the first one's log, which holds at the end the
// messages of a run alone; the second run's messages go to standard error.
// Refused the deck too, it fails there with the Open-Error message; given a
// deck of its own, it goes through.
TEST(DeckSafety, ARunRefusedByAnotherLeavesItsLogAlone) {
  ScratchDir dir;
  put_text(dir.file("EXEC.BINP"), big_model());
  const std::string err = dir.file("err");
  ASSERT_EQ(run_program({}, dir.path(), err), 0);
  const std::string deck = file_bytes(dir.file("EXEC.INP")), log = file_bytes(dir.file("mkdeck.log"));
  // The second run's messages up to the open of the deck: the count lines come
  // right before it.
  const size_t shells = log.find("   nShell = ");
  ASSERT_NE(shells, std::string::npos) << log;
  const std::string up_to_open = log.substr(0, log.find("\n\n", shells) + 2);
  const struct {
    const char* what;
    std::vector<std::string> args;  // of the second run
    int status;
    std::string err;
  } cases[] = {
      {"both with the default names", {}, 255,
       up_to_open + "\n### ERROR!! ###\nOT-NAME(EXEC.INP) is Open-Error !\n\n" +
           "\n### ERROR!! ###\n FUNC [write_solv2] failed\n\n"},
      {"the same log, a deck of its own", {"EXEC.BINP", "own.inp", "mkdeck.log"}, 0, log},
  };
  for (const auto& c : cases) {
    for (const char* name : {"EXEC.INP", "mkdeck.log", "own.inp"}) unlink(dir.file(name).c_str());
    StoppedRun first({}, dir.path(), dir.file("mkdeck.log"), "WRITE 1 COMPLETE");
    ASSERT_TRUE(first.stopped()) << c.what << ": the first run ended (" << first.ended_early() << ") before it was stopped";
    const std::string log_while = file_bytes(dir.file("mkdeck.log")), deck_while = file_bytes(dir.file("EXEC.INP"));
    EXPECT_EQ(run_program(c.args, dir.path(), err), c.status) << c.what;
    EXPECT_EQ(file_bytes(err), c.err) << c.what;
    EXPECT_EQ(file_bytes(dir.file("mkdeck.log")), log_while) << c.what << ": the second run changed the first one's log";
    EXPECT_TRUE(file_bytes(dir.file("EXEC.INP")) == deck_while) << c.what;
    EXPECT_EQ(first.resume(), 0) << c.what;
    EXPECT_EQ(file_bytes(dir.file("mkdeck.log")), log) << c.what;
    EXPECT_TRUE(file_bytes(dir.file("EXEC.INP")) == deck) << c.what;
    if (c.status == 0) {
      EXPECT_TRUE(file_bytes(dir.file("own.inp")) == deck) << c.what;
    }
  }
}

// A run whose standard error (or output) leads to the model file or the deck,
// as the shell's 2>>m.binp, 2<>m.binp or 2>>out.inp make it, writes nothing
// through it: its messages are dropped as those of a log that cannot be
// written, and the run goes on. The model file stays as it was, and a deck
// that the run completes is its deck, nothing else.
TEST(DeckSafety, NothingGoesThroughAStreamThatLeadsToTheModelOrTheDeck) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int stream;          // 1 or 2
    const char* file;    // what the stream is opened on, in the run's folder
    int flags;           // as the shell opens it
    bool old_deck;       // an old deck is there before the run
    int status;
  } cases[] = {
      {"2>>m.binp", {"m.binp", "out.inp"}, 2, "m.binp", O_WRONLY | O_APPEND, false, 0},
      {"2<>m.binp", {"m.binp", "out.inp"}, 2, "m.binp", O_RDWR, false, 0},
      {"2>>m.binp with a log", {"m.binp", "out.inp", "run.log"}, 2, "m.binp", O_WRONLY | O_APPEND, false, 0},
      {"2>>out.inp, an old deck", {"m.binp", "out.inp"}, 2, "out.inp", O_WRONLY | O_APPEND, true, 0},
      {"2>>out.inp, a new deck", {"m.binp", "out.inp"}, 2, "out.inp", O_WRONLY | O_APPEND | O_CREAT, false, 0},
      {"2<>out.inp, an old deck", {"m.binp", "out.inp"}, 2, "out.inp", O_RDWR, true, 0},
      {"1<>m.binp", {"m.binp", "out.inp"}, 1, "m.binp", O_RDWR, false, 0},
      {"2>>m.binp, a failed run whose log cannot be written", {"m.binp", "no/out.inp", "no/run.log"}, 2, "m.binp",
       O_WRONLY | O_APPEND, false, 255},
      {"2>>m.binp, a run refused for its names", {"m.binp", "m.binp"}, 2, "m.binp", O_WRONLY | O_APPEND, false, 255},
  };
  const std::string model = text(image_of(test::sample_v2_model()));
  ScratchDir reference;
  put_text(reference.file("m.binp"), model);
  ASSERT_EQ(run_program({"m.binp", "out.inp"}, reference.path(), reference.file("err")), 0);
  const std::string deck = file_bytes(reference.file("out.inp"));
  for (const auto& c : cases) {
    ScratchDir dir;
    put_text(dir.file("m.binp"), model);
    if (c.old_deck) put_text(dir.file("out.inp"), stale_deck(3 * deck.size()));
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(125);
      const int fd = open(c.file, c.flags | O_CLOEXEC, 0644);
      const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (fd < 0 || quiet < 0 || dup2(fd, c.stream) < 0 || dup2(quiet, 3 - c.stream) < 0) _exit(125);
      std::vector<std::string> copies = c.args;
      std::vector<char*> argv{const_cast<char*>(MKDECK_BINARY)};
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(MKDECK_BINARY, argv.data());
      _exit(127);
    }
    EXPECT_EQ(wait_for(pid), c.status) << c.what;
    EXPECT_TRUE(file_bytes(dir.file("m.binp")) == model) << c.what << ": the model file was changed";
    if (c.status == 0) {
      EXPECT_TRUE(file_bytes(dir.file("out.inp")) == deck) << c.what;
    }
  }
}

// Under a file-size limit with the default action of SIGXFSZ, a deck that
// does not fit fails the run like a full disk: the Write-Error message, exit
// -1 (255), no END card. A deck that fits goes through.
TEST(DeckSafety, FileSizeLimitWithTheDefaultSignalAction) {
  for (int dialect : {0, 1}) {
    ScratchDir dir;
    put_file(dir.file("m.binp"), image_of(box_model(12, dialect)));
    const std::vector<std::string> args = {"m.binp", "out.inp", "run.log"};
    const std::string err = dir.file("err");
    ASSERT_EQ(run_program(args, dir.path(), err), 0);
    const std::string full = file_bytes(dir.file("out.inp"));
    const rlim_t size = full.size();
    const std::string stale = stale_deck(full.size() + kDeckBlockSize);
    for (const bool over_old : {false, true}) {
      for (const rlim_t limit : {rlim_t{4096}, rlim_t{kDeckBlockSize + 1}, size - 7, size - 1}) {
        const std::string at = "dialect " + std::to_string(dialect) + ", limit " + std::to_string(limit) +
                               (over_old ? " over an old deck" : "");
        unlink(dir.file("out.inp").c_str());
        if (over_old) put_text(dir.file("out.inp"), stale);
        EXPECT_EQ(run_program(args, dir.path(), err, limit), 255) << at;
        const std::string deck = file_bytes(dir.file("out.inp"));
        EXPECT_EQ(end_cards(deck), 0u) << at;
        EXPECT_EQ(full.compare(0, deck.size(), deck), 0) << at << ": not the start of the deck";
        const std::string log = file_bytes(dir.file("run.log"));
        EXPECT_NE(log.find(kWriteErrorLine), std::string::npos) << at << ":\n" << log;
      }
    }
    EXPECT_EQ(run_program(args, dir.path(), err, size), 0);
    EXPECT_TRUE(file_bytes(dir.file("out.inp")) == full);
  }
}

}  // namespace
}  // namespace mkdeck::reliability

namespace mkdeck::reliability {
namespace {

// A deck on a pipe whose reader goes away: the write fails like any other,
// with the Write-Error message and exit 255, not an end by SIGPIPE; on one
// thread and on several.
TEST(DeckSafety, APipeWhoseReaderGoesAwayIsAWriteError) {
  ScratchDir dir;
  put_text(dir.file("m.binp"), big_model());
  for (const char* threads : {"1", "3"}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      setenv("MKDECK_THREADS", threads, 1);
      signal(SIGPIPE, SIG_DFL);
      if (dup2(fds[1], 1) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
      execl(MKDECK_BINARY, MKDECK_BINARY, "m.binp", "/dev/stdout", "run.log", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char first[4096];
    ASSERT_GT(read(fds[0], first, sizeof first), 0);  // the reader takes a little, then goes
    close(fds[0]);
    EXPECT_EQ(wait_for(pid), 255) << threads << " threads";
    const std::string log = file_bytes(dir.file("run.log"));
    EXPECT_NE(log.find(kWriteErrorLine), std::string::npos) << threads << " threads:\n" << log;
  }
}

// Whatever the log's name comes to lead to once the deck is open, no message
// goes into the deck, neither while it is written nor after it is closed: at
// every change of the deck file's size the log's name is made a link to the
// deck, and the run ends with its complete deck and exit 0.
TEST(DeckSafety, NoMessageGoesIntoTheDeckOnceItIsOpen) {
  ScratchDir dir;
  const std::string in = dir.file("m.binp"), out = dir.file("out.inp"), log = dir.file("run.log");
  put_file(in, image_of(box_model(4, 1)));
  const char* argv[] = {"mkdeck", in.c_str(), out.c_str(), log.c_str()};
  RunOptions plain;
  ASSERT_EQ(run_mkdeck(4, argv, plain, nullptr), 0);
  const std::string full = file_bytes(out);
  bool completed = false;
  for (long k = 1; k <= 16 && !completed; ++k) {
    unlink(out.c_str());
    unlink(log.c_str());
    bool changed = false;
    RunOptions options;
    options.deck.size_change = k;
    options.deck.before_size_change = [&] {
      unlink(log.c_str());
      changed = symlink(out.c_str(), log.c_str()) == 0;
    };
    EXPECT_EQ(run_mkdeck(4, argv, options, nullptr), 0) << "size change " << k;
    EXPECT_TRUE(file_bytes(out) == full) << "size change " << k << ": messages went into the deck";
    completed = !changed;  // no k-th size change: every one has been tried
  }
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace mkdeck::reliability

// What a run of the real program does to the file system: it never changes the
// model file (bytes and modification time), a log file that cannot be opened
// does not change the outcome, and nothing is created besides the deck, at the
// path given, and the log.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::reliability {
namespace {

struct Stamp {
  std::string bytes;
  timespec mtime{};
};

Stamp stamp_of(const std::string& path) {
  Stamp s;
  s.bytes = file_bytes(path);
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  s.mtime = st.st_mtim;
  return s;
}

bool same(const Stamp& a, const Stamp& b) {
  return a.bytes == b.bytes && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Separate directories for the run's working directory, the model, the deck
// and the log, so that anything created elsewhere shows.
struct Layout {
  test::TempDir cwd, models, decks, logs;
};

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
  }
  return out;
}

TEST(FileSafety, TheModelFileIsNeverChanged) {
  struct Case {
    std::string name;
    Model model;
    std::string out;  // relative to the deck directory unless absolute
    int exit_status;
  };
  Model bad_kind = test::sample_v2_model();
  bad_kind.load_steps.edit()[1].kind = 4;
  bad_kind.nLoadStep = 2;
  const std::vector<Case> cases = {
      {"V1 converted", test::sample_v1_model(), "out.inp", 0},
      {"V2 converted", test::sample_v2_model(), "out.inp", 0},
      {"V1 on a full device", test::sample_v1_model(), "/dev/full", 255},
      {"V2 deck that cannot be opened", test::sample_v2_model(), "no/such/dir/out.inp", 255},
      {"V2 model with a bad load step", bad_kind, "out.inp", 255},
  };
  for (const Case& c : cases) {
    Layout at;
    const std::string model = at.models.file("m.binp");
    put_file(model, image_of(c.model));
    // Let the clock move on, so that any write would show in the time stamp.
    usleep(20000);
    const Stamp before = stamp_of(model);
    const std::string out = c.out[0] == '/' ? c.out : at.decks.file(c.out);
    const test::ProcessResult p = test::run_mkdeck_program({model, out, at.logs.file("run.log")}, at.cwd.path());
    EXPECT_EQ(p.exit_status, c.exit_status) << c.name;
    EXPECT_TRUE(same(before, stamp_of(model))) << c.name << ": the model file was changed";
  }
}

TEST(FileSafety, ALogThatCannotBeOpenedDoesNotChangeTheOutcome) {
  for (int dialect : {0, 1}) {
    const Model m = dialect == 0 ? test::sample_v1_model() : test::sample_v2_model();
    test::TempDir dir;
    put_file(dir.file("m.binp"), image_of(m));
    const test::ProcessResult logged = test::run_mkdeck_program({"m.binp", "ok.inp", "run.log"}, dir.path());
    ASSERT_EQ(logged.exit_status, 0);
    const std::string deck = file_bytes(dir.file("ok.inp"));
    ASSERT_EQ(mkdir(dir.file("a-directory").c_str(), 0755), 0);
    // A directory and a name in a missing directory: neither can be opened as a file.
    const struct {
      std::string log;
      std::string why;
    } logs[] = {{"a-directory", "Is a directory"}, {"missing/run.log", "No such file or directory"}};
    for (const auto& [log, why] : logs) {
      const test::ProcessResult p = test::run_mkdeck_program({"m.binp", "out.inp", log}, dir.path());
      EXPECT_EQ(p.exit_status, 0) << log;
      EXPECT_EQ(p.err, "") << log;
      EXPECT_TRUE(file_bytes(dir.file("out.inp")) == deck) << log;
      // A failing run fails the same way without its log, and says so in
      // one line on standard error, the failure no log holds.
      const test::ProcessResult failed = test::run_mkdeck_program({"m.binp", "/dev/full", log}, dir.path());
      EXPECT_EQ(failed.exit_status, 255) << log;
      EXPECT_EQ(failed.err, "mkdeck: the conversion failed (OT-NAME is Write-Error !); its log " + log +
                                " could not be written: " + why + "\n")
          << log;
    }
  }
}

TEST(FileSafety, NothingIsCreatedBesidesTheDeckAndTheLog) {
  struct Case {
    std::string name;
    int dialect;
    std::string out;  // in the deck directory, or "/dev/full"
    bool log;         // three arguments, or two (messages to standard error)
    int exit_status;
  };
  const std::vector<Case> cases = {
      {"V1, three arguments", 0, "deck.inp", true, 0},
      {"V2, three arguments", 1, "deck.inp", true, 0},
      {"V2, two arguments", 1, "deck.inp", false, 0},
      {"V2, odd deck name", 1, "deck with blanks.inp.", true, 0},
      {"V1, full device", 0, "/dev/full", true, 255},
      {"V2, deck in a missing directory", 1, "missing/deck.inp", true, 255},
  };
  for (const Case& c : cases) {
    Layout at;
    const std::string model = at.models.file("m.binp");
    put_file(model, image_of(c.dialect == 0 ? test::sample_v1_model() : test::sample_v2_model()));
    const std::string out = c.out == "/dev/full" ? c.out : at.decks.file(c.out);
    std::vector<std::string> args = {model, out};
    if (c.log) args.push_back(at.logs.file("run.log"));
    const test::ProcessResult p = test::run_mkdeck_program(args, at.cwd.path());
    EXPECT_EQ(p.exit_status, c.exit_status) << c.name;
    EXPECT_EQ(names_in(at.cwd.path()), std::set<std::string>{}) << c.name;
    EXPECT_EQ(names_in(at.models.path()), std::set<std::string>{"m.binp"}) << c.name;
    std::set<std::string> decks;
    if (c.exit_status == 0) decks.insert(c.out);
    EXPECT_EQ(names_in(at.decks.path()), decks) << c.name;
    std::set<std::string> logs;
    if (c.log) logs.insert("run.log");
    EXPECT_EQ(names_in(at.logs.path()), logs) << c.name;
  }
}

}  // namespace
}  // namespace mkdeck::reliability

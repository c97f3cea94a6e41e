// The command line, the run log's destination rule and the header check,
// run against the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "deck/deck_unit.h"
#include "base/run_log.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::test {
namespace {

const std::string kUsage =
    "### ERROR!! ###\n"
    "   Usage:\n"
    "        mkdeck [IN-FILENAME] [OUT-FILENAME] (option LOG filename)\n"
    "    or  mkdeck\n";
const std::string kCheckStart = "\n--- DATA CHECK START ---\n\n";

std::string header(const std::string& magic, int32_t solver_type) {
  std::string bytes = magic;
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>((static_cast<uint32_t>(solver_type) >> (8 * k)) & 0xff);
  return bytes;
}

TEST(Driver, WrongArgumentCountsPrintUsageAndTouchNoLog) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d", "e"}}) {
    TempDir dir;
    ProcessResult r = run_mkdeck_program(args, dir.path());
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(dir.file("mkdeck.log")));
    EXPECT_FALSE(file_exists(dir.file("c")));
  }
}

TEST(Driver, NoArgumentsUseDefaultNamesAndEmptyTheLog) {
  TempDir dir;
  write_file(dir.file("mkdeck.log"), std::string("old run\n"));
  ProcessResult r = run_mkdeck_program({}, dir.path());
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("mkdeck.log")),
            kCheckStart + "\n### ERROR!! ###\nIN-NAME(EXEC.BINP) is not exist !\n\n");
}

TEST(Driver, LogDestinationFollowsTheNameLength) {
  struct Case {
    std::vector<std::string> args;
    std::string log_file;  // empty: the messages go to standard error
  };
  const std::vector<Case> cases = {
      {{"missing.binp", "out.inp"}, ""},
      {{"missing.binp", "out.inp", ""}, ""},
      {{"missing.binp", "out.inp", "L"}, ""},
      {{"missing.binp", "out.inp", "LG"}, "LG"},
      {{"missing.binp", "out.inp", "run.log"}, "run.log"},
  };
  const std::string expected =
      kCheckStart + "\n### ERROR!! ###\nIN-NAME(missing.binp) is not exist !\n\n";
  for (const Case& c : cases) {
    TempDir dir;
    ProcessResult r = run_mkdeck_program(c.args, dir.path());
    EXPECT_EQ(r.exit_status, 255);
    if (c.log_file.empty()) {
      EXPECT_EQ(r.err, expected);
      EXPECT_FALSE(file_exists(dir.file("L")));
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(dir.file(c.log_file)), expected);
    }
  }
}

TEST(Driver, HeaderFailures) {
  const std::string not_binp = "\n### ERROR!! ###\nIN-NAME(m.binp) is not [.BINP] format !\n\n";
  const std::string no_type = "\n### ERROR!! ###\nIN-NAME(m.binp) is Read-Error(solver_type) !\n\n";
  const std::string unknown = "\n SOLVER-TYPE = UNKNOWN\n";
  struct Case {
    std::string bytes;
    std::string message;
  };
  std::vector<Case> cases;
  for (size_t n = 0; n < 8; ++n) cases.push_back({std::string("EXE100AB").substr(0, n), not_binp});
  cases.push_back({header("EXE101\0\0", 0), not_binp});
  cases.push_back({header("exe100\0\0", 0), not_binp});
  for (size_t n = 8; n < 12; ++n) cases.push_back({header("EXE100xy", 0).substr(0, n), no_type});
  cases.push_back({header("EXE100xy", 2), "\n### ERROR!! ###" + unknown + "\n"});
  cases.push_back({header("EXE100xy", -1), "\n### ERROR!! ###" + unknown + "\n"});
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("m.binp"), c.bytes);
    ProcessResult r = run_mkdeck_program({"m.binp", "out.inp", "run.log"}, dir.path());
    EXPECT_EQ(r.exit_status, 255) << c.bytes.size();
    EXPECT_EQ(read_file(dir.file("run.log")), kCheckStart + c.message) << c.bytes.size();
    EXPECT_FALSE(file_exists(dir.file("out.inp")));
  }
}

TEST(Driver, GoodHeaderNamesTheDialectAndEntersThePipeline) {
  for (int32_t type : {0, 1}) {
    TempDir dir;
    // The magic's last two bytes are not examined; the model body is missing,
    // so the pipeline fails to load it.
    write_file(dir.file("m.binp"), header(std::string("EXE100\xff\x01", 8), type));
    ProcessResult r = run_mkdeck_program({"m.binp", "out.inp", "run.log"}, dir.path());
    EXPECT_EQ(r.exit_status, 255);
    std::string dialect = type == 0 ? "V1" : "V2";
    std::string func = type == 0 ? "write_solv1" : "write_solv2";
    std::string log = read_file(dir.file("run.log"));
    std::string head =
        kCheckStart + "\n SOLVER-TYPE = " + dialect + "\n\n\n--- DATA CHECK COMPLETE ---\n\n\n";
    EXPECT_EQ(log.substr(0, head.size()), head);
    std::string tail = "\n### ERROR!! ###\n FUNC [" + func + "] failed\n\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  }
}

// The outcome is the same; the failure, which no log holds, is told on
// standard error in one line.
TEST(Driver, LogThatCannotBeOpenedDoesNotChangeTheOutcome) {
  TempDir dir;
  ProcessResult r = run_mkdeck_program({"missing.binp", "out.inp", "no/such/dir/run.log"}, dir.path());
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.err,
            "mkdeck: the conversion failed (IN-NAME(missing.binp) is not exist !); its log no/such/dir/run.log "
            "could not be written: No such file or directory\n");
}

// A failed run whose log could not take its messages (a full device here)
// tells its failure in one line on standard error, naming the log and why it
// could not be written; a run that goes through stays silent.
TEST(Driver, AFailureThatNoLogHoldsIsToldOnStandardError) {
  TempDir dir;
  ASSERT_EQ(save_model(sample_v2_model(), dir.file("m.binp").c_str()), 1);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"m.binp", "/dev/full", "/dev/full"}, 255,
       "mkdeck: the conversion failed (OT-NAME is Write-Error !); its log /dev/full could not be written: "
       "No space left on device\n"},
      {{"missing.binp", "out.inp", "/dev/full"}, 255,
       "mkdeck: the conversion failed (IN-NAME(missing.binp) is not exist !); its log /dev/full could not be "
       "written: No space left on device\n"},
      {{"m.binp", "out.inp", "/dev/full"}, 0, ""},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run_mkdeck_program(c.args, dir.path());
    EXPECT_EQ(r.exit_status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
}

TEST(Driver, VeryLongNamesAreHeldWhole) {
  TempDir dir;
  std::string long_name(700, 'n');
  ProcessResult r = run_mkdeck_program({long_name, "out.inp", "run.log"}, dir.path());
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(read_file(dir.file("run.log")),
            kCheckStart + "\n### ERROR!! ###\nIN-NAME(" + long_name + ") is not exist !\n\n");
}

// Devices are not files that a run could spoil: the same device as deck and
// log is taken as given.
TEST(Driver, ADeviceNamedAsDeckAndLogIsFine) {
  TempDir dir;
  ASSERT_EQ(save_model(sample_v2_model(), dir.file("m.binp").c_str()), 1);
  ProcessResult r = run_mkdeck_program({"m.binp", "/dev/null", "/dev/null"}, dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
}

// A deck name that leads to the log only once the log exists (a link to a
// file not there yet) is the log's name as the kernel will resolve it: the run
// is refused before anything is written, the log included.
TEST(Driver, ADeckThatWillBeTheLogIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  ASSERT_EQ(save_model(sample_v1_model(), dir.file("m.binp").c_str()), 1);
  ASSERT_EQ(symlink("run.log", dir.file("d.inp").c_str()), 0);
  ProcessResult r = run_mkdeck_program({"m.binp", "d.inp", "run.log"}, dir.path());
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.err, "\n### ERROR!! ###\nLOG-NAME(run.log) is the same file as OT-NAME(d.inp) !\n\n");
  EXPECT_FALSE(file_exists(dir.file("run.log")));
}

// The log drops a message whose file turns out to be the model file, the deck
// being written, or a deck that another run holds; it neither empties nor
// extends such a file.
TEST(RunLogTest, MessagesNeverGoIntoTheModelFileOrADeck) {
  TempDir dir;
  const std::string model = dir.file("m.binp"), deck = dir.file("d.inp"), held = dir.file("held.inp");
  const std::string model_bytes = "EXE100 model\n", deck_bytes = "TITLE\r\n", held_bytes = "NODE \r\n";
  write_file(model, model_bytes);
  write_file(held, held_bytes);
  ASSERT_EQ(symlink("m.binp", dir.file("link.log").c_str()), 0);
  struct stat model_stat {};
  ASSERT_EQ(stat(model.c_str(), &model_stat), 0);
  DeckUnit unit;
  int32_t status = -7;
  open_deck(unit, deck.c_str(), static_cast<int32_t>(deck.size()), status);
  ASSERT_EQ(status, 0);
  int32_t s = 0;
  ASSERT_TRUE(unit.put_record("TITLE", 5));
  flush_deck(unit, s);
  const int other_run = open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);

  for (const std::string& name : {model, dir.file("link.log"), deck, held}) {
    RunLog log{std::string(name)};
    log.keep_off(identity_of(model_stat));
    log.start("\n--- DATA CHECK START ---\n");
    log.write("\n SOLVER-TYPE = V1\n");
  }
  EXPECT_EQ(read_file(model), model_bytes);
  EXPECT_EQ(read_file(deck), deck_bytes);
  EXPECT_EQ(read_file(held), held_bytes);

  // Other files, and these once free, take the messages as ever.
  close_deck(unit, status);
  close(other_run);
  for (const std::string& name : {dir.file("run.log"), model, deck, held}) {
    RunLog log{std::string(name)};
    log.start("first");
    log.write("second");
    EXPECT_EQ(read_file(name), "first\nsecond\n") << name;
  }
}

}  // namespace
}  // namespace mkdeck::test

namespace mkdeck::test {
namespace {

// The exit status of `command` run by the shell in `cwd`.
int shell(const std::string& command, const std::string& cwd) {
  const std::string line = "cd '" + cwd + "' && " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A model piped in (mkdeck /dev/stdin) is read once, header first: it gives
// the deck, log and exit status that the same bytes give as a file, valid or
// not, in both dialects.
TEST(Driver, APipedModelConvertsAsTheFileDoes) {
  const std::vector<uint8_t> v2 = model_file_bytes(sample_v2_model());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {{"V1", model_file_bytes(sample_v1_model())}, {"V2", v2}};
  cases.push_back({"cut short", std::vector<uint8_t>(v2.begin(), v2.begin() + 700)});
  cases.push_back({"no magic", std::vector<uint8_t>(v2.size(), 0)});
  cases.push_back({"magic without a dialect", std::vector<uint8_t>(v2.begin(), v2.begin() + 10)});
  std::vector<uint8_t> unknown = v2;
  unknown[8] = 7;
  cases.push_back({"unknown dialect", unknown});
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("m.binp"), c.bytes);
    const int from_file = shell(std::string(MKDECK_BINARY) + " m.binp file.inp file.log", dir.path());
    const int from_pipe =
        shell("cat m.binp | " + std::string(MKDECK_BINARY) + " /dev/stdin pipe.inp pipe.log", dir.path());
    EXPECT_EQ(from_pipe, from_file) << c.what;
    EXPECT_EQ(file_exists(dir.file("pipe.inp")), file_exists(dir.file("file.inp"))) << c.what;
    EXPECT_TRUE(read_file(dir.file("pipe.inp")) == read_file(dir.file("file.inp"))) << c.what;
    EXPECT_EQ(read_file(dir.file("pipe.log")), replaced(read_file(dir.file("file.log")), "m.binp", "/dev/stdin"))
        << c.what;
  }
}

}  // namespace
}  // namespace mkdeck::test

namespace mkdeck::test {
namespace {

// What the program writes to a terminal on its standard error, run in `cwd`
// with `args`: its exit status and the terminal's text.
std::pair<int, std::string> run_at_a_terminal(const std::vector<std::string>& args, const std::string& cwd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {-1, ""};
  const std::string slave_name = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(MKDECK_BINARY)};
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(MKDECK_BINARY, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  std::string text;
  char buf[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(master);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, replaced(text, "\r\n", "\n")};
}

// At a terminal, a failed run whose messages went to a log file says where
// they are, and, when the model file was rejected, which tool names the
// faulty field; nothing else, and nothing when it went through or when the
// messages are on the terminal already.
TEST(Driver, AFailedRunAtATerminalPointsAtItsLog) {
  TempDir dir;
  write_file(dir.file("bad.binp"), header("EXE100\0\0", 7));
  ASSERT_EQ(save_model(sample_v2_model(), dir.file("m.binp").c_str()), 1);
  const std::string log_line = "mkdeck: the conversion failed; the reasons are in run.log\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {{"bad.binp", "d.inp", "run.log"}, 255,
       log_line + "mkdeck: 'binp check bad.binp' names what is wrong with the model file\n"},
      {{"missing.binp", "d.inp", "run.log"}, 255, log_line},
      {{"m.binp", "nowhere/d.inp", "run.log"}, 255, log_line},
      {{"m.binp", "d.inp", "run.log"}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto [status, text] = run_at_a_terminal(c.args, dir.path());
    EXPECT_EQ(status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(text, c.text) << c.args[0] << " " << c.args[1];
  }
  // Not at a terminal: nothing but the log.
  const ProcessResult r = run_mkdeck_program({"bad.binp", "d.inp", "run.log"}, dir.path());
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace mkdeck::test

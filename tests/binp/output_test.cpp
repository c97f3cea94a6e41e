// Output is never lost silently: a failed write to standard output is an
// error and every failed write says why; build, vtk and deck vtk put their
// file in place only when it is complete (an interrupt leaves nothing
// behind), write any name the system takes, and never write over an input.

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "model/model_file_writer.h"
#include "tools/binp/binp.h"
#include "tools/binp/written_file.h"
#include "tools/box_model.h"

extern char** environ;

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::read_file;
using mkdeck::test::TempDir;
using mkdeck::test::write_file;

std::string quote(const std::string& s) {
  std::string q(1, '\'');
  q += s;
  q += '\'';
  return q;
}

// The binp program run by the shell with `setup` first (a file-size limit,
// ...), its standard output redirected by `out` (">/dev/full", ">>FILE") and
// its standard input from `in`; its exit status and standard error.
BinpRun binp_shell(const std::string& setup, const std::vector<std::string>& args, const std::string& out,
                   const std::string& in = "/dev/null") {
  TempDir scratch;
  std::string command = setup;
  command += "exec ";
  command += quote(BINP_BINARY);
  for (const std::string& a : args) {
    command += ' ';
    command += quote(a);
  }
  command += " ";
  command += out;
  command += " 2>";
  command += quote(scratch.file("err"));
  command += " <";
  command += quote(in);
  BinpRun run;
  std::string ignored;
  std::string shell = "sh -c ";
  shell += quote(command);
  run.status = run_command(shell, ignored);
  run.err = read_file(scratch.file("err"));
  return run;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BinpOutput, AFailedWriteToStandardOutputIsAnError) {
  TempDir dir;
  const std::string model = write_model(dir, "m.binp", mkdeck::test::sample_v2_model());
  write_file(dir.file("m.json"), binp({"dump", model}).out);
  const std::vector<std::vector<std::string>> commands = {
      {"info", model},
      {"check", model},
      {"dump", model},
      {"build", dir.file("m.json"), dir.file("built.binp")},
      {"vtk", model, dir.file("m.vtu")},
      {"--help"},
  };
  for (const auto& args : commands) {
    const BinpRun run = binp_shell("", args, ">/dev/full");
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.err, "binp: cannot write to standard output\n") << args[0];
  }
  // In the same process, through a stream that fails.
  std::ostringstream failing;
  failing.setstate(std::ios::badbit);
  std::ostringstream err;
  EXPECT_EQ(run_check(model, failing, err), 2);
  EXPECT_EQ(err.str(), "binp: cannot write to standard output\n");
}

// A write that fails part way (the file-size limit) leaves
// the earlier file as it was and no partial or temporary file beside it.
TEST(BinpOutput, AFailedBuildOrVtkLeavesTheEarlierFileAlone) {
  TempDir dir;
  Model box;
  ASSERT_EQ(make_box_model(3, 1, box), 1);
  const std::string model = write_model(dir, "m.binp", box);
  write_file(dir.file("m.json"), binp({"dump", model}).out);
  const struct {
    std::vector<std::string> args;
    std::string target;
  } cases[] = {
      {{"build", dir.file("m.json"), dir.file("out.binp")}, dir.file("out.binp")},
      {{"vtk", model, dir.file("out.vtu")}, dir.file("out.vtu")},
  };
  for (const auto& c : cases) {
    write_file(c.target, std::string("earlier"));
    const std::vector<std::string> before = names_in(dir.path());
    const BinpRun run = binp_shell("ulimit -f 4; ", c.args, ">/dev/null");
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.err, "binp: cannot write " + c.target + ": File too large\n") << c.args[0];
    EXPECT_EQ(read_file(c.target), "earlier") << c.args[0];
    EXPECT_EQ(names_in(dir.path()), before) << c.args[0];

    // Without the limit the file is replaced whole.
    EXPECT_EQ(binp_shell("", c.args, ">/dev/null").status, 0) << c.args[0];
    EXPECT_NE(read_file(c.target), "earlier") << c.args[0];
    EXPECT_EQ(names_in(dir.path()), before) << c.args[0];
  }
  EXPECT_EQ(read_file(dir.file("out.binp")), read_file(model));
}

// A new file gets the permissions any new file gets; a replaced one keeps its
// own. A name in a missing directory cannot be opened, and a device is
// written directly.
TEST(BinpOutput, FilesAppearWithTheirPermissions) {
  TempDir dir;
  const std::string model = write_model(dir, "m.binp", mkdeck::test::sample_v1_model());
  write_file(dir.file("m.json"), binp({"dump", model}).out);
  const mode_t mask = umask(022);
  EXPECT_EQ(binp({"build", dir.file("m.json"), dir.file("new.binp")}).status, 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("new.binp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(chmod(dir.file("new.binp").c_str(), 0600), 0);
  EXPECT_EQ(binp({"build", dir.file("m.json"), dir.file("new.binp")}).status, 0);
  ASSERT_EQ(stat(dir.file("new.binp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  umask(mask);

  BinpRun run = binp({"build", dir.file("m.json"), dir.file("missing/x.binp")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "binp: cannot open " + dir.file("missing/x.binp") + " for writing: No such file or directory\n");
  run = binp({"vtk", model, "/dev/null"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// An output that is the same file as an input, whatever name leads to it (the
// same name, a hard or a symbolic link, /dev/stdout or /dev/stdin leading to
// it), is refused before anything is written: the input stays as it was and
// nothing is left beside it.
TEST(BinpOutput, AnOutputThatIsTheSameFileAsAnInputIsRefused) {
  TempDir dir;
  const std::string model = write_model(dir, "m.binp", mkdeck::test::sample_v2_model());
  const std::string json = dir.file("m.json");
  write_file(json, binp({"dump", model}).out);
  const std::string deck = dir.file("d.inp");
  write_file(deck, mkdeck::test::convert_model(mkdeck::test::sample_v2_model()).deck);
  ASSERT_EQ(link(model.c_str(), dir.file("hard.binp").c_str()), 0);
  ASSERT_EQ(symlink("m.binp", dir.file("soft.binp").c_str()), 0);
  const std::vector<std::string> inputs = {model, json, deck};
  std::vector<std::string> bytes;
  for (const std::string& input : inputs) bytes.push_back(read_file(input));
  const std::vector<std::string> names = names_in(dir.path());
  auto same = [](const std::string& output, const std::string& input) {
    return "binp: the output " + output + " is the same file as the input " + input + "\n";
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out, in;  // standard output's redirection, standard input
    std::string err;
  } cases[] = {
      {"vtk, the same name", {"vtk", model, model}, ">/dev/null", "/dev/null", same(model, model)},
      {"vtk, a hard link", {"vtk", model, dir.file("hard.binp")}, ">/dev/null", "/dev/null",
       same(dir.file("hard.binp"), model)},
      {"vtk, a symbolic link", {"vtk", model, dir.file("soft.binp")}, ">/dev/null", "/dev/null",
       same(dir.file("soft.binp"), model)},
      {"vtk, standard output appending to the input", {"vtk", model, "/dev/stdout"}, ">>" + quote(model),
       "/dev/null", same("/dev/stdout", model)},
      {"vtk, standard output open on the input", {"vtk", model, "/dev/stdout"}, "1<>" + quote(model), "/dev/null",
       same("/dev/stdout", model)},
      {"build, the same name", {"build", json, json}, ">/dev/null", "/dev/null", same(json, json)},
      {"build, standard input", {"build", "-", json}, ">/dev/null", json,
       "binp: the output " + json + " is the same file as standard input\n"},
      {"build, standard output appending to the input", {"build", json, "/dev/stdout"}, ">>" + quote(json),
       "/dev/null", same("/dev/stdout", json)},
      {"deck vtk, the same name", {"deck", "vtk", deck, deck}, ">/dev/null", "/dev/null", same(deck, deck)},
      {"deck vtk, the deck through /dev/stdin", {"deck", "vtk", "/dev/stdin", deck}, ">/dev/null", deck,
       same(deck, "/dev/stdin")},
      {"deck vtk, standard output open on the deck", {"deck", "vtk", deck, "/dev/stdout", "--incomplete"},
       "1<>" + quote(deck), "/dev/null", same("/dev/stdout", deck)},
  };
  for (const auto& c : cases) {
    const BinpRun run = binp_shell("", c.args, c.out, c.in);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    for (size_t k = 0; k < inputs.size(); ++k) {
      EXPECT_TRUE(read_file(inputs[k]) == bytes[k]) << c.name << ": " << inputs[k] << " changed";
    }
    EXPECT_EQ(names_in(dir.path()), names) << c.name;
  }
  // Another name for another file is written as before.
  EXPECT_EQ(binp_shell("", {"vtk", model, dir.file("m.vtu")}, ">/dev/null").status, 0);
}

// A name (and a path to the file-name limits) `n` bytes long of `c`.
std::string name_of(size_t n, char c) { return std::string(n, c); }

// Every write error says why, in the system's words: a full disk, the
// file-size limit, a name too long. Any name the system can open is written:
// one of 250 or 255 bytes, or a path just short of the path limit (their
// temporary names are short ones).
TEST(BinpOutput, WriteErrorsSayWhyAndEveryValidNameIsWritten) {
  TempDir dir;
  const std::string model = write_model(dir, "m.binp", mkdeck::test::sample_v2_model());
  const std::string json = dir.file("m.json");
  write_file(json, binp({"dump", model}).out);
  const std::string deck = dir.file("d.inp");
  write_file(deck, mkdeck::test::convert_model(mkdeck::test::sample_v2_model()).deck);
  // Each command with its output OUT.
  auto commands = [&](const std::string& out) {
    return std::vector<std::vector<std::string>>{{"build", json, out}, {"vtk", model, out}, {"deck", "vtk", deck, out}};
  };
  const std::string too_long = dir.file(name_of(256, 'x'));
  const struct {
    const char* name;
    std::string setup;
    std::string target;
    std::string err;
  } failures[] = {
      {"a full disk", "", "/dev/full", "binp: cannot write /dev/full: No space left on device\n"},
      {"the file-size limit", "ulimit -f 4; ", dir.file("o"), "binp: cannot write " + dir.file("o") + ": File too large\n"},
      {"a name too long", "", too_long, "binp: cannot open " + too_long + " for writing: File name too long\n"},
  };
  const std::vector<std::string> names = names_in(dir.path());
  for (const auto& f : failures) {
    for (const auto& args : commands(f.target)) {
      const BinpRun run = binp_shell(f.setup, args, ">/dev/null");
      EXPECT_EQ(run.status, 2) << f.name << ", " << args[0];
      EXPECT_EQ(run.err, f.err) << f.name << ", " << args[0];
      EXPECT_EQ(names_in(dir.path()), names) << f.name << ", " << args[0];
    }
  }

  // A path of 4090 bytes, in folders of 200-byte names, whose temporary name
  // beside it would pass the path limit.
  std::string deep = dir.path();
  while (deep.size() + 2 * 201 < 4090) {
    deep += "/" + name_of(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  deep += "/" + name_of(4090 - deep.size() - 1, 'p');
  ASSERT_EQ(deep.size(), 4090u);
  for (const std::string& target : {dir.file(name_of(250, 'a')), dir.file(name_of(255, 'b')), deep}) {
    for (const auto& args : commands(target)) {
      const BinpRun run = binp_shell("", args, ">/dev/null");
      EXPECT_EQ(run.status, 0) << target.size() << ", " << args[0] << ": " << run.err;
      struct stat st {};
      EXPECT_EQ(stat(target.c_str(), &st), 0) << target.size() << ", " << args[0];
      EXPECT_GT(st.st_size, 0) << target.size() << ", " << args[0];
    }
  }
  std::vector<std::string> written = names;
  written.push_back(name_of(200, 'd'));
  written.push_back(name_of(250, 'a'));
  written.push_back(name_of(255, 'b'));
  std::sort(written.begin(), written.end());
  EXPECT_EQ(names_in(dir.path()), written);
  const size_t folder = deep.rfind('/');
  EXPECT_EQ(names_in(deep.substr(0, folder)), std::vector<std::string>{deep.substr(folder + 1)});
}

// The binp program started by the shell in the background, after `setup`
// (trap '' HUP); its process id.
pid_t start_binp(const std::string& setup, const std::vector<std::string>& args) {
  std::string command = setup + "exec " + quote(BINP_BINARY);
  for (const std::string& a : args) {
    command += ' ';
    command += quote(a);
  }
  command += " >/dev/null 2>/dev/null </dev/null";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  return pid;
}

// Waits until a file whose name starts with `prefix` is made in the folder
// that `watch` (an inotify descriptor) watches, or the process `pid` ends
// (its wait status in `status`); whether the file came first.
bool file_made(int watch, const std::string& prefix, pid_t pid, int& status) {
  for (;;) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      alignas(inotify_event) char events[8192];
      const ssize_t n = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len > 0 && std::string(e->name).rfind(prefix, 0) == 0) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
  }
}

// An interrupt while binp writes its file (SIGINT, SIGTERM, SIGHUP) removes
// the temporary file and ends binp as the signal does (a shell shows 128+N):
// the earlier file of that name stays as it was, and nothing is left beside
// it. The signal is sent while binp is held stopped with its temporary file
// there. SIGHUP ignored from the start (nohup) stays ignored.
TEST(BinpOutput, AnInterruptedWriteLeavesNoTemporaryFile) {
  TempDir dir;
  Model box;
  ASSERT_EQ(make_box_model(40, 1, box), 1);
  ASSERT_EQ(save_model(box, dir.file("box.binp").c_str()), 1);
  release_model(box);
  Model small;
  ASSERT_EQ(make_box_model(24, 1, small), 1);
  const mkdeck::test::Conversion converted = mkdeck::test::convert_model(small);
  release_model(small);
  ASSERT_EQ(converted.process.exit_status, 0);
  write_file(dir.file("box.inp"), converted.deck);
  const std::string target = dir.file("out.vtu");
  write_file(target, std::string("earlier"));
  const std::vector<std::string> names = names_in(dir.path());
  const std::vector<std::string> commands[] = {{"vtk", dir.file("box.binp"), target},
                                               {"deck", "vtk", dir.file("box.inp"), target}};
  const struct {
    int signal;
    const char* setup;
    bool ends;  // the signal ends binp
  } cases[] = {{SIGINT, "", true}, {SIGTERM, "", true}, {SIGHUP, "", true}, {SIGHUP, "trap '' HUP; ", false}};
  for (const auto& args : commands) {
    for (const auto& c : cases) {
      const std::string what = args[0] + " " + args[1] + ", signal " + std::to_string(c.signal) + " " + c.setup;
      // Tried again should binp finish before its file is seen (then it has
      // replaced the earlier file, which is put back for the next try).
      bool sent = false;
      int status = 0;
      for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
        write_file(target, std::string("earlier"));
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
        const pid_t pid = start_binp(c.setup, args);
        ASSERT_GT(pid, 0);
        if (file_made(watch, "out.vtu.tmp.", pid, status)) {
          ASSERT_EQ(kill(pid, SIGSTOP), 0);
          // Still writing: the temporary file is there.
          const std::vector<std::string> now = names_in(dir.path());
          sent = now.size() == names.size() + 1;
          ASSERT_EQ(kill(pid, c.signal), 0);
          ASSERT_EQ(kill(pid, SIGCONT), 0);
          ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        close(watch);
      }
      ASSERT_TRUE(sent) << what << ": binp always finished before the signal";
      if (c.ends) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << what << ": status " << status;
        EXPECT_EQ(read_file(target), "earlier") << what;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status;
        EXPECT_EQ(read_file(target).substr(0, 21), "<?xml version=\"1.0\"?>") << what;
      }
      EXPECT_EQ(names_in(dir.path()), names) << what;
    }
  }
}

}  // namespace
}  // namespace mkdeck::binp::test

namespace mkdeck::binp::test {
namespace {

// What binp writes is never read back: build and vtk write into pipes, FIFOs
// and devices, and their "wrote" line goes to standard error when the data
// goes to standard output. Each command runs under a time limit, so that a
// command that waits for its own output fails instead of hanging (a pipeline
// fails when its first command does).
TEST(BinpOutput, BuildAndVtkWriteIntoPipesFifosAndDevices) {
  TempDir dir;
  const std::string model = write_model(dir, "m.binp", mkdeck::test::sample_v2_model());
  const std::string bytes = read_file(model);
  const std::string dump = binp({"dump", model}).out;
  write_file(dir.file("m.json"), dump);
  // The same with load step 1 of kind 4, which the loader refuses.
  Model damaged = mkdeck::test::sample_v2_model();
  damaged.load_steps.edit()[0].kind = 4;
  std::string kind4 = dump;
  const size_t kind = kind4.find("\"kind\": 0");
  ASSERT_NE(kind, std::string::npos);
  kind4.replace(kind, 9, "\"kind\": 4");
  write_file(dir.file("kind4.json"), kind4);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string binp_program = quote(BINP_BINARY);
  const std::string json = quote(dir.file("m.json"));
  const std::string built = dir.file("built");
  const struct {
    const char* name;
    std::string command;  // run in dir; standard error into err
    int status;
    std::string out;      // what the command writes on standard output
    std::string err;
    bool model_in_built;  // built holds the model file
  } cases[] = {
      {"pipe", binp_program + " build " + json + " /dev/stdout | cat > " + quote(built), 0, "",
       "wrote /dev/stdout (" + std::to_string(bytes.size()) + " bytes)\n", true},
      {"standard output a file", binp_program + " build " + json + " /dev/stdout > " + quote(built), 0, "",
       "wrote /dev/stdout (" + std::to_string(bytes.size()) + " bytes)\n", true},
      {"device", binp_program + " build " + json + " /dev/null", 0,
       "wrote /dev/null (" + std::to_string(bytes.size()) + " bytes)\n", "", false},
      {"fifo", "cat fifo > " + quote(built) + " & " + binp_program + " build " + json + " fifo; wait", 0,
       "wrote fifo (" + std::to_string(bytes.size()) + " bytes)\n", "", true},
      {"damaged into a pipe",
       binp_program + " build " + quote(dir.file("kind4.json")) + " /dev/stdout | cat > " + quote(built), 1, "",
       "binp: note: /dev/stdout is not a valid model file: byte " +
           std::to_string(check_written_file(damaged).diag.offset) +
           ", load step 1: kind: load step kind 4 is above 3\n",
       false},
      {"vtk into a pipe", binp_program + " vtk " + quote(model) + " /dev/stdout | cat > " + quote(built), 0, "",
       "wrote /dev/stdout: 12 points, 18 elements, ", false},
  };
  for (const auto& c : cases) {
    std::remove(built.c_str());
    std::string out;
    const int status = run_command(
        "cd " + quote(dir.path()) + " && timeout 20 bash -o pipefail -c " + quote(c.command) + " 2>" +
            quote(dir.file("err")),
        out);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    const std::string err = read_file(dir.file("err"));
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.name;
    if (c.model_in_built) {
      EXPECT_EQ(read_file(built), bytes) << c.name;
    }
  }
  // The vtk file that went through the pipe is whole and holds no report.
  const std::string vtu = read_file(built);
  EXPECT_EQ(vtu.substr(0, 21), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(vtu.substr(vtu.size() - 11), "</VTKFile>\n");
  EXPECT_EQ(vtu.find("wrote"), std::string::npos);
}

}  // namespace
}  // namespace mkdeck::binp::test

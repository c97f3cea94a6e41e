// Output is never lost silently: a failed write to standard output is an
// error, and build and vtk put their file in place only when it is complete.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "tools/binp/binp.h"
#include "tools/binp/written_file.h"
#include "tools/box_model.h"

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

// The binp program run by the shell with `setup` first (its standard output
// to /dev/full, a file-size limit, ...); its exit status and standard error.
BinpRun binp_shell(const std::string& setup, const std::vector<std::string>& args, const std::string& out) {
  TempDir scratch;
  std::string command = setup;
  command += "exec ";
  command += quote(BINP_BINARY);
  for (const std::string& a : args) {
    command += ' ';
    command += quote(a);
  }
  command += " >";
  command += out;
  command += " 2>";
  command += quote(scratch.file("err"));
  command += " </dev/null";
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
    const BinpRun run = binp_shell("", args, "/dev/full");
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
    const BinpRun run = binp_shell("ulimit -f 4; ", c.args, "/dev/null");
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.err, "binp: cannot write " + c.target + "\n") << c.args[0];
    EXPECT_EQ(read_file(c.target), "earlier") << c.args[0];
    EXPECT_EQ(names_in(dir.path()), before) << c.args[0];

    // Without the limit the file is replaced whole.
    EXPECT_EQ(binp_shell("", c.args, "/dev/null").status, 0) << c.args[0];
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
  EXPECT_EQ(run.err, "binp: cannot open " + dir.file("missing/x.binp") + " for writing\n");
  run = binp({"vtk", model, "/dev/null"});
  EXPECT_EQ(run.status, 0) << run.err;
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

// mkdeck's and binp's --help and --version: on standard output, exit 0, one
// version number (the project's); every other single argument of mkdeck stays
// its usage error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "mkdeck_version.h"
#include "support/test_support.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::TempDir;

const std::string kUsage =
    "### ERROR!! ###\n"
    "   Usage:\n"
    "        mkdeck [IN-FILENAME] [OUT-FILENAME] (option LOG filename)\n"
    "    or  mkdeck\n";

std::string quote(const std::string& s) {
  std::string q(1, '\'');
  q += s;
  q += '\'';
  return q;
}

// A program run by the shell with its standard output sent to `out`: the exit
// status and standard error.
BinpRun run_into(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
  TempDir scratch;
  std::string command = "exec " + quote(program);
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
  run.status = run_command("sh -c " + quote(command), ignored);
  run.err = mkdeck::test::read_file(scratch.file("err"));
  return run;
}

TEST(HelpAndVersion, AnswerOnStandardOutputAndExitZero) {
  TempDir dir;
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string starts;  // the start of standard output
  } cases[] = {
      {MKDECK_BINARY, {"--version"}, "mkdeck " MKDECK_VERSION "\n"},
      {MKDECK_BINARY, {"--help"}, "mkdeck: converts a model file (.BINP) into the solver's input deck\n"},
      {BINP_BINARY, {"--version"}, "binp " MKDECK_VERSION "\n"},
      {BINP_BINARY, {"--help"}, "usage: binp info FILE"},
      {BINP_BINARY, {"info", "--help"}, "usage: binp info FILE\n\n"},
      {BINP_BINARY, {"check", "-h"}, "usage: binp check FILE\n\n"},
      {BINP_BINARY, {"dump", "--help"}, "usage: binp dump FILE\n\n"},
      {BINP_BINARY, {"build", "--help"}, "usage: binp build JSON OUT\n\n"},
      {BINP_BINARY, {"help", "vtk"}, "usage: binp vtk FILE OUT.vtu\n\n"},
  };
  for (const auto& c : cases) {
    const mkdeck::test::ProcessResult run =
        c.program == MKDECK_BINARY ? mkdeck::test::run_mkdeck_program(c.args, dir.path()) : [&] {
          const BinpRun b = binp_program(c.args);
          return mkdeck::test::ProcessResult{b.status, b.err, b.out};
        }();
    EXPECT_EQ(run.exit_status, 0) << c.args[0];
    EXPECT_EQ(run.err, "") << c.args[0];
    EXPECT_EQ(run.out.substr(0, c.starts.size()), c.starts) << run.out;
  }
  // Nothing was read or written: no log, no deck.
  EXPECT_FALSE(mkdeck::test::file_exists(dir.file("mkdeck.log")));
  EXPECT_FALSE(mkdeck::test::file_exists(dir.file("EXEC.INP")));
  // The help names every command binp knows.
  const std::string usage = binp_program({"--help"}).out;
  for (const char* command : {"info", "check", "dump", "build", "vtk", "layout", "deck", "diff"}) {
    EXPECT_EQ(binp_program({command, "--help"}).status, 0) << command;
    std::string line = "binp ";
    line += command;
    line += ' ';
    EXPECT_NE(usage.find(line), std::string::npos) << command;
  }
  EXPECT_EQ(binp_program({"deck", "info", "--help"}).status, 0);
}

TEST(HelpAndVersion, AnyOtherSingleArgumentIsMkdecksUsageError) {
  TempDir dir;
  for (const std::string arg : {"-h", "--HELP", "--help ", "--version=1", "help", "-v", "version", ""}) {
    const mkdeck::test::ProcessResult run = mkdeck::test::run_mkdeck_program({arg}, dir.path());
    EXPECT_EQ(run.exit_status, 255) << '"' << arg << '"';
    EXPECT_EQ(run.err, kUsage) << '"' << arg << '"';
    EXPECT_EQ(run.out, "") << '"' << arg << '"';
  }
  // With a second argument, --help is a model file name like any other.
  const mkdeck::test::ProcessResult run = mkdeck::test::run_mkdeck_program({"--help", "deck.inp"}, dir.path());
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_NE(run.err.find("IN-NAME(--help) is not exist !"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // binp: an unknown command asked for help is a usage error.
  const BinpRun unknown = binp_program({"help", "convert"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.substr(0, 32), "binp: unknown command \"convert\"\n");
}

TEST(HelpAndVersion, AnAnswerThatCannotBeWrittenFails) {
  const struct {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {MKDECK_BINARY, {"--help"}, 255, "mkdeck: cannot write to standard output\n"},
      {MKDECK_BINARY, {"--version"}, 255, "mkdeck: cannot write to standard output\n"},
      {BINP_BINARY, {"--version"}, 2, "binp: cannot write to standard output\n"},
      {BINP_BINARY, {"check", "--help"}, 2, "binp: cannot write to standard output\n"},
  };
  for (const auto& c : cases) {
    const BinpRun run = run_into(c.program, c.args, "/dev/full");
    EXPECT_EQ(run.status, c.status) << c.program << " " << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.program << " " << c.args[0];
  }
}

}  // namespace
}  // namespace mkdeck::binp::test

namespace mkdeck::binp::test {
namespace {

// The man pages render without a warning of man (groff's warnings included),
// and name what the programs' own help names.
TEST(ManPages, RenderWithoutWarningsAndNameEveryCommand) {
  std::string ignored;
  if (run_command("command -v man >/dev/null 2>&1", ignored) != 0) GTEST_SKIP() << "no man (Debian man-db)";
  TempDir dir;
  const struct {
    std::string page;
    std::vector<std::string> names;  // texts the rendered page holds
  } pages[] = {
      {"mkdeck.1", {"mkdeck - convert", "--help", "--version", "EXIT STATUS", "binp(1)"}},
      {"binp.1",
       {"binp - look into", "binp info file", "binp check file", "binp dump file", "binp build json out",
        "binp vtk file out.vtu", "binp layout [file]", "binp command --help", "--version", "NUMBERING", "mkdeck(1)"}},
  };
  for (const auto& p : pages) {
    std::string source = MKDECK_SOURCE_DIR;
    source += "/docs/man/";
    source += p.page;
    const std::string err = dir.file(p.page + ".err");
    std::string command = "MANWIDTH=80 man --warnings -l ";
    command += quote(source);
    command += " 2>";
    command += quote(err);
    command += " | col -b";
    std::string text;
    EXPECT_EQ(run_command(command, text), 0) << p.page;
    EXPECT_EQ(mkdeck::test::read_file(err), "") << p.page;
    for (const std::string& name : p.names) EXPECT_NE(text.find(name), std::string::npos) << p.page << ": " << name;
  }
}

}  // namespace
}  // namespace mkdeck::binp::test

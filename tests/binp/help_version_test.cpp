// mkdeck's and binp's --help and --version: on standard output, exit 0, one
// version number (the project's); every other single argument of mkdeck stays
// its usage error. The man pages, and binp's help and man page against each
// other.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "driver/driver.h"
#include "mkdeck_version.h"
#include "support/test_support.h"
#include "tools/binp/binp.h"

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
  for (const char* command : {"info", "check", "dump", "build", "vtk", "layout", "box", "deck", "diff"}) {
    EXPECT_EQ(binp_program({command, "--help"}).status, 0) << command;
    std::string line = "binp ";
    line += command;
    line += ' ';
    EXPECT_NE(usage.find(line), std::string::npos) << command;
  }
  EXPECT_EQ(binp_program({"deck", "info", "--help"}).status, 0);
  // A group's help is the page of each command in it; a command's own page
  // is the same text.
  const std::string deck = binp_program({"help", "deck"}).out;
  const std::string info = binp_program({"deck", "info", "--help"}).out;
  const std::string vtk = binp_program({"help", "deck", "vtk"}).out;
  EXPECT_EQ(info.substr(0, 26), "usage: binp deck info DECK");
  EXPECT_EQ(vtk.substr(0, 31), "usage: binp deck vtk DECK OUT.v");
  EXPECT_EQ(deck, info + "\n" + vtk);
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
      {"mkdeck.1",
       {"mkdeck - convert", "--help", "--version", "EXIT STATUS", "ENVIRONMENT", "MKDECK_THREADS", "binp(1)"}},
      {"binp.1",
       {"binp - look into", "binp info FILE", "binp check FILE", "binp dump FILE", "binp build JSON OUT",
        "binp vtk FILE OUT.vtu", "binp layout [FILE]", "binp box N OUT [--v1]", "binp deck info DECK",
        "binp deck vtk DECK OUT.vtu [--incomplete]", "binp diff A B", "binp COMMAND --help", "--version",
        "NUMBERING", "EXIT STATUS", "mkdeck(1)"}},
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

namespace mkdeck::binp::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The command a line names after "binp " (blanks and "usage: " before it):
// the lower-case words before its operands ("deck vtk"); "" for none.
std::string command_named(const std::string& line) {
  std::vector<std::string> words = words_of(line);
  if (!words.empty() && words[0] == "usage:") words.erase(words.begin());
  if (words.empty() || words[0] != "binp") return "";
  std::string name;
  for (size_t k = 1; k < words.size(); ++k) {
    if (words[k].find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) break;
    if (!name.empty()) name += ' ';
    name += words[k];
  }
  return name;
}

// `binp(1)` as man renders it, its lines.
std::vector<std::string> rendered_binp_page() {
  std::string text;
  run_command("MANWIDTH=80 man -l '" MKDECK_SOURCE_DIR "/docs/man/binp.1' 2>/dev/null | col -bx", text);
  return lines_of(text);
}

// Every command of binp appears in `binp --help`, in its own page
// (`binp CMD --help`) and in binp(1), in its synopsis and as an entry of its
// COMMANDS, each time with its exit statuses. A command added to the help
// and not to the man page, or to the man page and not to the help, fails
// here.
TEST(HelpAndManPage, NameEveryCommandWithItsExitStatuses) {
  std::string ignored;
  if (run_command("command -v man >/dev/null 2>&1", ignored) != 0) GTEST_SKIP() << "no man (Debian man-db)";

  // binp --help: each command, then the lines of its summary and exits.
  const BinpRun help = binp_program({"--help"});
  ASSERT_EQ(help.status, 0);
  std::map<std::string, std::string> overview;  // command -> its lines
  std::string current;
  for (const std::string& line : lines_of(help.out)) {
    const std::string name = command_named(line);
    if (!name.empty()) current = name;
    if (line.empty() || line.find("binp CMD") != std::string::npos || line.find("binp --") != std::string::npos) {
      current.clear();
    }
    if (!current.empty()) overview[current] += line + '\n';
  }

  // binp(1): the synopsis, and the entries of COMMANDS with their text.
  std::set<std::string> synopsis;
  std::map<std::string, std::string> entries;
  std::string section;
  current.clear();
  for (const std::string& line : rendered_binp_page()) {
    if (!line.empty() && line[0] != ' ') {
      section = line;
      current.clear();
      continue;
    }
    if (section == "SYNOPSIS") {
      const std::string name = command_named(line);
      // binp help COMMAND: asking for help is no command of the table.
      if (!name.empty() && name != "help") synopsis.insert(name);
    } else if (section == "COMMANDS") {
      if (line.size() > 7 && line.compare(0, 7, "       ") == 0 && line[7] != ' ') {
        current = command_named("binp " + line);
      }
      if (!current.empty()) {
        // One blank between words, however man filled the line.
        for (const std::string& word : words_of(line)) entries[current] += word + ' ';
        entries[current] += '\n';
      }
    }
  }

  std::set<std::string> in_help, in_entries;
  for (const auto& [name, text] : overview) in_help.insert(name);
  for (const auto& [name, text] : entries) in_entries.insert(name);
  EXPECT_EQ(in_help, synopsis) << "binp --help and the synopsis of binp(1) name other commands";
  EXPECT_EQ(in_help, in_entries) << "binp --help and the COMMANDS of binp(1) name other commands";
  EXPECT_GE(in_help.size(), 10u);

  for (const auto& [name, text] : overview) {
    EXPECT_NE(text.find("exit 0 "), std::string::npos) << "binp --help, " << name << ":\n" << text;
    std::vector<std::string> args = words_of(name);
    args.push_back("--help");
    const BinpRun page = binp_program(args);
    EXPECT_EQ(page.status, 0) << name;
    EXPECT_EQ(page.out.rfind("usage: binp " + name + ' ', 0), 0u) << page.out;
    EXPECT_NE(page.out.find("\nExit status: 0 "), std::string::npos) << page.out;
  }
  for (const auto& [name, text] : entries) {
    EXPECT_NE(text.find("Exit status: 0 "), std::string::npos) << "binp(1), " << name << ":\n" << text;
  }
}

// docs/man/binp.1 is made from the table the help is made from.
TEST(HelpAndManPage, TheManPageIsTheTablesOutput) {
  std::ostringstream page;
  write_man_page(page);
  const std::string file = mkdeck::test::read_file(MKDECK_SOURCE_DIR "/docs/man/binp.1");
  EXPECT_TRUE(file == page.str()) << "docs/man/binp.1 is stale: make it again with\n"
                                  << "  build/tools/binp/binp_man_page > docs/man/binp.1";
}

// The help fits a terminal of 80 columns.
TEST(HelpAndManPage, HelpLinesFitEightyColumns) {
  std::vector<std::vector<std::string>> asks = {{"--help"}};
  for (const std::string& line : lines_of(binp_program({"--help"}).out)) {
    const std::string name = command_named(line);
    if (name.empty()) continue;
    asks.push_back(words_of(name));
    asks.back().push_back("--help");
  }
  for (const auto& args : asks) {
    for (const std::string& line : lines_of(binp_program(args).out)) {
      EXPECT_LE(line.size(), 80u) << args[0] << ": " << line;
    }
  }
}

// mkdeck --help and mkdeck(1) tell the environment and the exit statuses,
// and every value of MKDECK_THREADS they name does what they say: digits
// only, 1 or more, above 16 taken as 16; ignored (the default, 0 here) when
// empty, 0, signed, with a blank or another character, or too large to read.
TEST(HelpAndManPage, MkdeckTellsItsEnvironmentAsTheProgramTakesIt) {
  TempDir dir;
  const std::string help = mkdeck::test::run_mkdeck_program({"--help"}, dir.path()).out;
  for (const char* text : {"MKDECK_THREADS", "above 16: 16", "9223372036854775807", "Exit status: 0", "255"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  const struct {
    const char* value;
    int threads;
  } cases[] = {{"1", 1},   {"007", 7},  {"16", 16}, {"17", 16}, {"9223372036854775807", 16},
               {"", 0},    {"0", 0},    {"-3", 0},  {"+3", 0},  {" 3", 0},
               {"3 ", 0},  {"3x", 0},   {"abc", 0}, {"9223372036854775808", 0}};
  for (const auto& c : cases) {
    setenv("MKDECK_THREADS", c.value, 1);
    EXPECT_EQ(options_from_environment().threads, c.threads) << '"' << c.value << '"';
  }
  unsetenv("MKDECK_THREADS");
  EXPECT_EQ(options_from_environment().threads, 0);
}

}  // namespace
}  // namespace mkdeck::binp::test

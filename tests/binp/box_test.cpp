// binp box: box models of any size, as the help says: (N+1)^3 nodes and 6 N^3
// solids, every card family of the dialect in the deck mkdeck makes of it,
// N = 2 the bundled examples, and usage errors that write nothing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/test_support.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::TempDir;

// The count of each card keyword (columns 1-5, blanks cut) in a deck.
std::map<std::string, int> card_counts(const std::string& deck) {
  std::map<std::string, int> counts;
  size_t at = 0;
  while (at < deck.size()) {
    size_t end = deck.find('\n', at);
    if (end == std::string::npos) end = deck.size();
    // The keyword is at most the first five characters of the line, and a shorter line gives all
    // it has. Trailing blanks and a carriage return are then cut, so a line of blanks only becomes
    // the empty key.
    std::string key = deck.substr(at, std::min<size_t>(5, end - at));
    key.erase(key.find_last_not_of(" \r") + 1);
    ++counts[key];
    // A deck that ends in a newline leaves at equal to deck.size() here, so no empty last line is
    // counted.
    at = end + 1;
  }
  return counts;
}

TEST(BinpBox, EveryCardFamilyOfTheDialect) {
  TempDir dir;
  // By the (N+1)^3 and 6 N^3 rule, n = 3 gives 4^3 = 64 nodes and 6 * 27 = 162 solids, the numbers
  // both expected lines show.
  const int n = 3;
  // In V2 the 18 rubber solids get RUBB cards instead of SOLID ones (144 + 18 = 162), while V1
  // writes all 162 as SOLID and has no RUBB card.
  const struct {
    std::vector<std::string> flags;
    std::string line;  // what binp says it wrote
    std::map<std::string, int> cards;
  } cases[] = {
      {{},
       "V2 box of n = 3, 64 nodes, 162 solids (18 rubber), 15888 bytes\n",
       {{"TITLE", 1}, {"CNTND", 1}, {"NODE", 64},  {"CNTEL", 1},  {"SOLID", 144}, {"RUBB", 18},  {"SHELL", 18},
        {"GAP", 3},   {"TRUSS", 3}, {"CNTRL", 1},  {"CNTR2", 1},  {"CNTR3", 1},   {"PRPLT", 1},  {"PRPL2", 1},
        {"CNTLP", 1}, {"CNTPR", 1}, {"PROPT", 183}, {"TRSTB", 2}, {"KUKAN", 1},   {"NGLD", 1},   {"NLOAD", 4},
        {"TBLLD", 12}, {"FORCE", 2}, {"DISP", 16},  {"PRESS", 18}, {"DIRFC", 4},  {"NGLK", 1},   {"NPLNK", 1},
        {"PLNK", 3},  {"VEL", 2},   {"SPLNK", 1},  {"NBODY", 1},  {"BODY", 2},    {"CSURF", 18}, {"CBODY", 1},
        {"END", 1}}},
      {{"--v1"},
       "V1 box of n = 3, 64 nodes, 162 solids (18 rubber), 15336 bytes\n",
       {{"TITLE", 1}, {"CNTND", 1}, {"NODE", 64},  {"CNTEL", 1},  {"SOLID", 162}, {"SHELL", 18}, {"GAP", 3},
        {"CNTRL", 1}, {"CNTR2", 1}, {"CNTR3", 1},  {"PRPLT", 1},  {"PRPL2", 1},   {"CNTLP", 1},  {"CNTPR", 1},
        {"PROPT", 183}, {"KUKAN", 1}, {"NGLD", 1},  {"NLOAD", 4},  {"TBLLD", 12},  {"FORCE", 2},  {"DISP", 36},
        {"NGLK", 1},  {"NPLNK", 1}, {"PLNK", 3},   {"SPLNK", 1},  {"NBODY", 1},   {"BODY", 2},   {"CSURF", 18},
        {"CBODY", 1}, {"END", 1}}},
  };
  for (const auto& c : cases) {
    // Both cases write the same path, so the V1 run overwrites the V2 model and then its deck.
    const std::string model = dir.file("box.binp");
    std::vector<std::string> args = {"box", std::to_string(n), model};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const BinpRun run = binp_program(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "wrote " + model + ": " + c.line);
    EXPECT_EQ(run.err, "");
    // mkdeck runs in dir, so the relative output name box.inp is the file read back through
    // dir.file below.
    const mkdeck::test::ProcessResult convert = mkdeck::test::run_mkdeck_program({model, "box.inp"}, dir.path());
    ASSERT_EQ(convert.exit_status, 0) << convert.err;
    // The KUKAN values' continuation lines have no keyword of their own.
    std::map<std::string, int> cards = card_counts(mkdeck::test::read_file(dir.file("box.inp")));
    // Lines whose first column is a blank, including all-blank ones that became the empty key,
    // carry no keyword and are dropped before the map is compared.
    std::erase_if(cards, [](const auto& kv) { return kv.first.empty() || kv.first[0] == ' '; });
    EXPECT_EQ(cards, c.cards) << (c.flags.empty() ? "V2" : "V1");
  }
}

// N = 2 gives the bundled examples byte for byte; the operands may come in
// any order around --v1, and OUT may be a pipe.
TEST(BinpBox, TwoIsTheBundledExamples) {
  TempDir dir;
  // Each pair is the arguments and the example under the source tree whose bytes the output must
  // equal; args.back() is always the output path, and the V1 case puts --v1 before N.
  for (const auto& [args, example] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"box", "2", dir.file("v2.binp")}, "examples/EXEC.BINP"},
           {{"box", "--v1", "2", dir.file("v1.binp")}, "examples/v1/EXEC.BINP"}}) {
    const BinpRun run = binp_program(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(mkdeck::test::read_file(args.back()) ==
                mkdeck::test::read_file(std::string(MKDECK_SOURCE_DIR) + "/" + example))
        << example;
  }
  std::string out;
  // Writing to /dev/stdout and piping it into check /dev/stdin shows that box can write to a pipe
  // and that check reads a model from one; 5868 bytes is the size of the N = 2 V2 model.
  EXPECT_EQ(run_command(std::string(BINP_BINARY) + " box 2 /dev/stdout 2>/dev/null | " + BINP_BINARY +
                            " check /dev/stdin",
                        out),
            0);
  EXPECT_EQ(out, "/dev/stdin: valid V2 model file (5868 bytes)\n");
}

TEST(BinpBox, UsageErrorsWriteNothing) {
  TempDir dir;
  const std::string out = dir.file("out.binp");
  // Every case fails with status 2 before anything is written. The cases are an N outside 1..700,
  // a signed N, an overflowing N, an N with trailing text or an empty N, an unknown option, a
  // missing or an extra operand, and an output folder that doesn't exist.
  const struct {
    std::vector<std::string> args;
    std::string first_line;  // of standard error
  } cases[] = {
      {{"box", "0", out}, "binp: box: N is a whole number from 1 to 700, not \"0\""},
      {{"box", "701", out}, "binp: box: N is a whole number from 1 to 700, not \"701\""},
      {{"box", "+3", out}, "binp: box: N is a whole number from 1 to 700, not \"+3\""},
      {{"box", "99999999999999999999", out}, "binp: box: N is a whole number from 1 to 700, not \"9999999"},
      {{"box", "3x", out}, "binp: box: N is a whole number from 1 to 700, not \"3x\""},
      {{"box", "", out}, "binp: box: N is a whole number from 1 to 700, not \"\""},
      {{"box", "3", out, "--v2"}, "binp: box: unknown option --v2"},
      {{"box", "3"}, "usage: binp info FILE"},
      {{"box", "3", out, out}, "usage: binp info FILE"},
      {{"box", "3", dir.file("no/such/folder/out.binp")}, "binp: cannot open"},
  };
  for (const auto& c : cases) {
    const BinpRun run = binp_program(c.args);
    EXPECT_EQ(run.status, 2) << c.args[1];
    EXPECT_EQ(run.out, "");
    // Only as much of standard error as the expected line is compared, so anything after it does
    // not matter; the overflowing case expects just the start of its quoted number.
    EXPECT_EQ(run.err.substr(0, c.first_line.size()), c.first_line) << run.err;
    // The check is on out in every case, including the one that names a path in a missing folder.
    EXPECT_FALSE(mkdeck::test::file_exists(out)) << c.args[1];
  }
}

}  // namespace
}  // namespace mkdeck::binp::test

// The binp program itself: usage errors and exit statuses as a shell sees them.

#include <gtest/gtest.h>

#include <string>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::TempDir;

// Each malformed call must exit 2, write nothing to standard output and begin standard error with
// the given line. The whole usage text must follow on standard error, so even the unknown-command
// message is followed by it.
TEST(BinpProgram, UsageErrorsPrintTheUsageAndExit2) {
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{}, "usage: binp info FILE"},
      {{"check"}, "usage: binp info FILE"},
      {{"dump", "a", "b"}, "usage: binp info FILE"},
      {{"build", "a.json"}, "usage: binp info FILE"},
      {{"vtk", "a"}, "usage: binp info FILE"},
      {{"convert", "a"}, "binp: unknown command \"convert\""},
  };
  for (const auto& c : cases) {
    const BinpRun run = binp_program(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Compares a prefix of the first line's length. If standard error is shorter, substr returns
    // all of it and the comparison fails.
    EXPECT_EQ(run.err.substr(0, c.first_line.size()), c.first_line) << run.err;
    // Finding the vtk line shows that the usage text was printed to its end, not just its first
    // line.
    EXPECT_NE(run.err.find("binp vtk FILE OUT.vtu"), std::string::npos) << run.err;
  }
  // --help is not an error: the same usage text goes to standard output, with exit 0. The 21 is
  // the length of "usage: binp info FILE".
  const BinpRun help = binp_program({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 21), "usage: binp info FILE");
}

// check reports through its exit status: 0 for a sound model, 1 when a solid names node -1, and 2
// for three bytes that cannot be read as a model file.
TEST(BinpProgram, CheckExitStatusesReachTheShell) {
  TempDir dir;
  Model m = mkdeck::test::sample_v2_model();
  EXPECT_EQ(binp_program({"check", write_model(dir, "ok.binp", m)}).status, 0);
  // The model is changed only after ok.binp is written, so warn.binp differs from it in that one
  // node.
  m.solid_nodes.edit()[0] = -1;
  EXPECT_EQ(binp_program({"check", write_model(dir, "warn.binp", m)}).status, 1);
  EXPECT_EQ(binp_program({"check", write_bytes(dir, "bad.binp", {1, 2, 3})}).status, 2);
}

TEST(BinpProgram, DumpPipedIntoBuildReproducesTheFile) {
  TempDir dir;
  const std::string path = write_model(dir, "v1.binp", mkdeck::test::sample_v1_model());
  std::string out;
  // Builds one shell command line, so binp build reads with "-" the dump written to the pipe; the
  // copy must match the original byte for byte.
  EXPECT_EQ(run_command(std::string(BINP_BINARY) + " dump " + path + " | " + BINP_BINARY + " build - " +
                            dir.file("copy.binp"),
                        out),
            0);
  EXPECT_EQ(mkdeck::test::read_file(dir.file("copy.binp")), mkdeck::test::read_file(path));
}

}  // namespace
}  // namespace mkdeck::binp::test

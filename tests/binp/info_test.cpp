// binp info: the block layout computed from the counts, and the text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "model/model_file_writer.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::model_file_bytes;
using mkdeck::test::TempDir;

// The blocks follow one another without gaps and end where the file ends;
// the body block starts where the same model without bodies ends.
TEST(BinpInfo, BlocksTileTheWholeFile) {
  // The model with truss tables but no trusses, and the one with negative shell and kukan counts,
  // make sure the layout sizes each block from the counts exactly as the writer does; size_arrays
  // is called after the counts change.
  Model truss_tables_without_trusses = mkdeck::test::minimal_model(1);
  truss_tables_without_trusses.nTrussTable = 3;
  Model negative_counts = mkdeck::test::sample_v1_model();
  negative_counts.nShell = -1;
  negative_counts.nKukan = -2;
  mkdeck::test::size_arrays(negative_counts);
  for (const Model& m : {mkdeck::test::sample_v1_model(), mkdeck::test::sample_v2_model(),
                         mkdeck::test::minimal_model(0), truss_tables_without_trusses, negative_counts}) {
    const std::vector<FileBlock> blocks = file_blocks(m);
    // For each model here the layout is seven blocks: header, element block, control block,
    // property block, truss tables, step block and body block, in that order, as the smallest
    // file's text below lists them.
    ASSERT_EQ(blocks.size(), 7u);
    // Running offset: each block must start where the one before it ended. In the smallest file
    // that gives header 0 + 40, element block 40 + 0, control block 40 + 208, property block 248 +
    // 4, truss tables 252 + 0, step block 252 + 28, body block 280 + 0, ending at 280.
    int64_t at = 0;
    for (const FileBlock& b : blocks) {
      EXPECT_EQ(b.start, at) << b.name;
      at += b.size;
    }
    EXPECT_EQ(at, static_cast<int64_t>(model_file_bytes(m).size()));
    // The same model written with body_flag 0 ends exactly where the body block must start, which
    // checks the body block's start independently of the sizes summed above.
    Model no_bodies = m;
    no_bodies.body_flag = 0;
    EXPECT_EQ(blocks[6].start, static_cast<int64_t>(model_file_bytes(no_bodies).size()));
  }
}

// minimal_model(0) has every count 0, so its file holds only the fixed parts: 40 header bytes, 208
// control bytes, 4 property bytes and 28 step bytes, 280 in all. The whole text is compared,
// numbering notes and empty lists included.
TEST(BinpInfo, DescribesTheSmallestFile) {
  TempDir dir;
  const std::string path = write_model(dir, "minimal.binp", mkdeck::test::minimal_model(0));
  const BinpRun run = binp({"info", path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "file     " + path +
                         "\n"
                         "size     280 bytes\n"
                         "dialect  V1 (solver_type 0)\n"
                         "\n"
                         "numbering\n"
                         "  node indices    0-based, as in the file (the deck prints them plus 1)\n"
                         "  record numbers  1-based, as in the deck (step, link, group, table, body, pair)\n"
                         "  body numbers    as stored (body_id, body pairs)\n"
                         "\n"
                         "counts\n"
                         "  nNodes       0\n"
                         "  nSolid       0\n"
                         "  nRubb        0\n"
                         "  nShell       0\n"
                         "  nGap         0\n"
                         "  nGap6        0\n"
                         "  nTruss       0\n"
                         "  nTrussTable  0\n"
                         "  nKukan       0\n"
                         "  nLoadStep    0\n"
                         "  nLink        0\n"
                         "  nGroup       0\n"
                         "  body_flag    0\n"
                         "\n"
                         "blocks\n"
                         "  block           start  bytes\n"
                         "  header              0     40\n"
                         "  element block      40      0\n"
                         "  control block      40    208\n"
                         "  property block    248      4\n"
                         "  truss tables      252      0\n"
                         "  step block        252     28\n"
                         "  body block        280      0\n"
                         "\n"
                         "load steps: none\n"
                         "\n"
                         "links: none\n"
                         "\n"
                         "groups: none\n"
                         "\n"
                         "bodies: none (body_flag 0)\n");
}

TEST(BinpInfo, ListsLoadStepsLinksGroupsAndBodies) {
  TempDir dir;
  // Three zero bytes appended after the written model must still be accepted (status 0) and be
  // reported as trailing bytes that start at the model's own size.
  std::vector<uint8_t> bytes = model_file_bytes(mkdeck::test::sample_v2_model());
  const size_t used = bytes.size();
  bytes.insert(bytes.end(), 3, 0);
  const std::string path = write_bytes(dir, "v2.binp", bytes);
  const BinpRun run = binp({"info", path});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each section is matched as a substring of the output, so neither the order of the sections nor
  // any line left out here is checked. The bodies section is matched only up to its column header.
  for (const std::string& line : {
           std::string("dialect  V2 (solver_type 1)\n"),
           "  trailing bytes   " + std::to_string(used) + "      3\n",
           std::string("truss tables\n"
                       "  table  points\n"
                       "      1       2\n"
                       "      2       3\n"),
           std::string("load steps\n"
                       "  step  kind                 points  items  values\n"
                       "     1  0 force                   2      2  six per item\n"
                       "     2  1 displacement            3      4  six per item\n"
                       "     3  2 pressure                2      4  pressure 4.5\n"),
           std::string("groups\n"
                       "  group  tag  solids  shells  vel\n"
                       "      1   71       6       1  1 2 3\n"
                       "      2   72       5       0  4.5 5.5 6.5\n"
                       "      3   73       4       2  7.25 8.25 9.25\n"),
           std::string("bodies\n"
                       "  body  body_id  faces\n"),
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
  }
}

TEST(BinpInfo, RefusesAnInvalidFile) {
  TempDir dir;
  // Three bytes cannot hold the 8-byte magic, so info fails with status 2, writes nothing to
  // standard output, and its message gives the byte offset, the field and how many bytes were
  // needed and left.
  const std::string path = write_bytes(dir, "short.binp", {'E', 'X', 'E'});
  const BinpRun run = binp({"info", path});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "binp: " + path + ": invalid: byte 0, magic: cut short: needs 8 bytes, 3 left\n");
}

}  // namespace
}  // namespace mkdeck::binp::test

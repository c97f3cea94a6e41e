// binp check: the first problem of an invalid file, named exactly; the
// warnings about what the converter accepts but an exporter did not mean.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::model_file_bytes;
using mkdeck::test::TempDir;

void put_int32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Where load step 3 of the V2 sample starts: the file of the same model with
// only two load steps and nothing after them ends 12 bytes (nLink, nGroup,
// body_flag) after that point.
int64_t v2_step3_offset() {
  Model m = mkdeck::test::sample_v2_model();
  m.load_steps.resize(2);
  m.nLoadStep = 2;
  m.links.clear();
  m.nLink = 0;
  m.groups.clear();
  m.nGroup = 0;
  m.body_flag = 0;
  return static_cast<int64_t>(model_file_bytes(m).size()) - 12;
}

struct InvalidCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  std::string problem;  // the report after "FILE: invalid: "
};

TEST(BinpCheck, NamesTheFirstProblemOfAnInvalidFile) {
  const int64_t step3 = v2_step3_offset();
  const std::vector<InvalidCase> cases = {
      {"empty file", [] { return std::vector<uint8_t>{}; }, "byte 0, magic: cut short: needs 8 bytes, 0 left"},
      {"header cut after solver_type",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(1));
         b.resize(12);
         return b;
       },
       "byte 12, nNodes: cut short: needs 4 bytes, 0 left"},
      {"bad magic",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(1));
         b[5] = 'X';
         return b;
       },
       "byte 0, magic: bad magic: starts with \"EXE10X\", not \"EXE100\""},
      {"negative nNodes",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         put_int32(b, 12, -5);
         return b;
       },
       "byte 12, nNodes: negative count -5"},
      {"nNodes far beyond the file",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         put_int32(b, 12, 1 << 30);
         return b;
       },
       "byte 40, node_xyz: cut short: needs 12884901888 bytes, 240 left"},
      {"body_flag cut short",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         b.pop_back();
         return b;
       },
       "byte 276, body_flag: cut short: needs 4 bytes, 3 left"},
      {"file ends after a body_flag of 1",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         put_int32(b, 276, 1);
         return b;
       },
       "byte 280, nNodePair: cut short: needs 4 bytes, 0 left"},
      {"nKukan 12",
       [] {
         Model m = mkdeck::test::minimal_model(1);
         m.nKukan = 12;
         return model_file_bytes(m);
       },
       "byte 260, nKukan: nKukan 12 is above 11"},
      {"load step of kind 4",
       [] {
         Model m = mkdeck::test::sample_v2_model();
         m.load_steps.edit()[2].kind = 4;
         mkdeck::test::size_arrays(m);
         return model_file_bytes(m);
       },
       "byte " + std::to_string(step3) + ", load step 3: kind: load step kind 4 is above 3"},
      {"cut inside the item nodes of load step 3",
       [step3] {
         auto b = model_file_bytes(mkdeck::test::sample_v2_model());
         // kind, nPoint, 2 points of a and b, nItem: 44 bytes; then 4 nodes.
         b.resize(static_cast<size_t>(step3 + 44 + 10));
         return b;
       },
       "byte " + std::to_string(step3 + 44) + ", load step 3: item_node: cut short: needs 16 bytes, 10 left"},
      {"solver_type 2",
       [] { return model_file_bytes(mkdeck::test::minimal_model(2)); },
       "byte 8, solver_type: 2 is neither 0 (V1) nor 1 (V2)"},
  };
  TempDir dir;
  for (const InvalidCase& c : cases) {
    const std::string path = write_bytes(dir, "case.binp", c.bytes());
    const BinpRun run = binp({"check", path});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, path + ": invalid: " + c.problem + "\n") << c.name;
  }
}

TEST(BinpCheck, MissingFileCannotBeOpened) {
  TempDir dir;
  const BinpRun run = binp({"check", dir.file("absent.binp")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, dir.file("absent.binp") + ": cannot open\n");
}

// A cut file is invalid and names a field that starts at or before the cut,
// with the bytes left up to the cut. Cuts: every one of the first 300 and the
// last 64 bytes, and every 7th byte in between.
TEST(BinpCheck, TruncationsOfTheSamplesAreInvalid) {
  TempDir dir;
  for (const Model& m : {mkdeck::test::sample_v1_model(), mkdeck::test::sample_v2_model()}) {
    const std::vector<uint8_t> whole = model_file_bytes(m);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      if (cut >= 300 && cut + 64 < whole.size() && cut % 7 != 0) continue;
      const std::string path =
          write_bytes(dir, "cut.binp", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
      const BinpRun run = binp({"check", path});
      ASSERT_EQ(run.status, 2) << "cut at " << cut;
      const std::string prefix = path + ": invalid: byte ";
      ASSERT_EQ(run.out.compare(0, prefix.size(), prefix), 0) << run.out;
      const size_t at = std::stoul(run.out.substr(prefix.size()));
      ASSERT_LE(at, cut) << run.out;
      ASSERT_NE(run.out.find(", " + std::to_string(cut - at) + " left\n"), std::string::npos) << run.out;
    }
  }
}

TEST(BinpCheck, CleanModelsAreValidWithoutWarnings) {
  TempDir dir;
  const struct {
    Model model;
    std::string line;
  } cases[] = {
      {mkdeck::test::minimal_model(0), "valid V1 model file (280 bytes)"},
      {mkdeck::test::minimal_model(1), "valid V2 model file (280 bytes)"},
      {mkdeck::test::sample_v1_model(),
       "valid V1 model file (" + std::to_string(model_file_bytes(mkdeck::test::sample_v1_model()).size()) +
           " bytes)"},
      {mkdeck::test::sample_v2_model(),
       "valid V2 model file (" + std::to_string(model_file_bytes(mkdeck::test::sample_v2_model()).size()) +
           " bytes)"},
  };
  for (const auto& c : cases) {
    const std::string path = write_model(dir, "clean.binp", c.model);
    const BinpRun run = binp({"check", path});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, path + ": " + c.line + "\n");
  }
}

struct WarningCase {
  const char* name;
  bool v1;  // the V1 sample (two-node gaps) instead of the V2 one
  std::function<void(Model&)> change;
  std::string warning;
};

TEST(BinpCheck, WarnsAboutWhatTheConverterAcceptsButAnExporterDidNotMean) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<WarningCase> cases = {
      {"solid node", false, [](Model& m) { m.solid_nodes.edit()[9] = 12; },
       "solid_nodes: 1 node index outside 0..11 (first: 12, solid 3)"},
      {"two solid nodes", false, [](Model& m) { m.solid_nodes.edit()[47] = -1, m.solid_nodes.edit()[44] = 40; },
       "solid_nodes: 2 node indices outside 0..11 (first: 40, solid 12)"},
      {"shell node", false, [](Model& m) { m.shell_nodes.edit()[4] = -3; },
       "shell_nodes: 1 node index outside 0..11 (first: -3, shell 2)"},
      {"gap node", true, [](Model& m) { m.gap_nodes.edit()[1] = 8; },
       "gap_nodes: 1 node index outside 0..7 (first: 8, gap 1)"},
      {"six-node gap node", false, [](Model& m) { m.gap6_nodes.edit()[11] = 99; },
       "gap6_nodes: 1 node index outside 0..11 (first: 99, six-node gap 2)"},
      {"truss node", false, [](Model& m) { m.truss_nodes.edit()[2] = 12; },
       "truss_nodes: 1 node index outside 0..11 (first: 12, truss 2)"},
      {"load step item", false, [](Model& m) { m.load_steps.edit()[1].item_node.edit()[3] = 100; },
       "load step 2: item_node: 1 node index outside 0..11 (first: 100, item 4)"},
      {"link node", false, [](Model& m) { m.links.edit()[1].link_nodes.edit()[0] = -1; },
       "link 2: link_nodes: 1 node index outside 0..11 (first: -1, entry 1)"},
      {"node pair", true, [](Model& m) { m.node_pairs.edit()[3] = 8; },
       "node_pairs: 1 node index outside 0..7 (first: 8, pair 2)"},
      {"body face", false, [](Model& m) { m.bodies.edit()[1].body_faces.edit()[5] = 12; },
       "body 2: body_faces: 1 node index outside 0..11 (first: 12, face 2)"},
      {"nRubb above nSolid", false, [](Model& m) { m.nRubb = 13; }, "nRubb 13 is outside 0..12 (nSolid)"},
      {"negative nRubb", false, [](Model& m) { m.nRubb = -1; }, "nRubb -1 is outside 0..12 (nSolid)"},
      {"group solid", false, [](Model& m) { m.groups.edit()[1].group_solids.edit()[4] = 12; },
       "group 2: group_solids: 1 solid index outside 0..11 (first: 12, entry 5)"},
      {"group shell", false, [](Model& m) { m.groups.edit()[2].group_shells.edit()[0] = 2; },
       "group 3: group_shells: 1 shell index outside 0..1 (first: 2, entry 1)"},
      {"NaN coordinate", false, [nan](Model& m) { m.node_xyz.edit()[3 * 4 + 1] = nan; },
       "node_xyz: 1 node with a NaN or infinite coordinate (first: node 5, y = NaN)"},
      {"infinite coordinates", false, [inf](Model& m) { m.node_xyz.edit()[3 * 2 + 2] = -inf, m.node_xyz.edit()[30] = inf; },
       "node_xyz: 2 nodes with a NaN or infinite coordinate (first: node 3, z = -Infinity)"},
      {"negative nShell", true,
       [](Model& m) {
         m.nShell = -2;
         mkdeck::test::size_arrays(m);
       },
       "nShell -2 is negative: read as no shells"},
  };
  TempDir dir;
  for (const WarningCase& c : cases) {
    Model m = c.v1 ? mkdeck::test::sample_v1_model() : mkdeck::test::sample_v2_model();
    c.change(m);
    const std::vector<uint8_t> bytes = model_file_bytes(m);
    const std::string path = write_bytes(dir, "warn.binp", bytes);
    const BinpRun run = binp({"check", path});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "warning: " + c.warning + "\n" + path + ": valid " + (c.v1 ? "V1" : "V2") +
                           " model file (" + std::to_string(bytes.size()) + " bytes), 1 warning\n")
        << c.name;
  }
}

TEST(BinpCheck, WarnsAboutTrailingBytesAndCountsEveryWarning) {
  TempDir dir;
  Model m = mkdeck::test::sample_v2_model();
  m.nRubb = 20;
  std::vector<uint8_t> bytes = model_file_bytes(m);
  const size_t used = bytes.size();
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  const std::string path = write_bytes(dir, "trailing.binp", bytes);
  const BinpRun run = binp({"check", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "warning: nRubb 20 is outside 0..12 (nSolid)\n"
                     "warning: 5 trailing bytes after the last field (from byte " +
                         std::to_string(used) + ")\n" + path + ": valid V2 model file (" +
                         std::to_string(used + 5) + " bytes), 2 warnings\n");
}

}  // namespace
}  // namespace mkdeck::binp::test

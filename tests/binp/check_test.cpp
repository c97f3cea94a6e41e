// binp check: the first problem of an invalid file, named exactly; the
// warnings about what the converter accepts but an exporter did not mean.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "convert/surface.h"
#include "tools/binp/mesh_quality.h"
#include "tools/box_model.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::model_file_bytes;
using mkdeck::test::TempDir;
using mkdeck::test::write_file;

// Copies value in host byte order over four bytes at at; at + 4 must not pass the end of bytes.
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
  // body_flag 0 ends the file at the body_flag field itself, as the minimal model's 280 bytes with
  // body_flag at 276 show.
  m.body_flag = 0;
  return static_cast<int64_t>(model_file_bytes(m).size()) - 12;
}

// The error messages mkdeck logs for a file, as check prints them.
enum class Logs {
  kDriverNotBinp,  // the driver's header check: not [.BINP] format
  kReadError,      // the driver: solver_type cut short
  kUnknownType,    // the driver: SOLVER-TYPE = UNKNOWN
  kLoadV1,         // write_solv1's load failed
  kLoadV2,         // write_solv2's load failed (or the file is refused before the deck)
  kWriteErrorV2,   // write_solv2 failed at a checkpoint
};

// Builds the lines check appends after its own verdict, each a quoted message with escaped
// newlines behind "mkdeck: ". The load failures repeat the driver's not-[.BINP] line before the
// failing function's line.
std::string mkdeck_lines(Logs logs, const std::string& path) {
  const std::string not_binp = "mkdeck: \"\\n### ERROR!! ###\\nIN-NAME(" + path + ") is not [.BINP] format !\\n\"\n";
  const std::string func1 = "mkdeck: \"\\n### ERROR!! ###\\n FUNC [write_solv1] failed\\n\"\n";
  const std::string func2 = "mkdeck: \"\\n### ERROR!! ###\\n FUNC [write_solv2] failed\\n\"\n";
  switch (logs) {
    case Logs::kDriverNotBinp:
      return not_binp;
    case Logs::kReadError:
      return "mkdeck: \"\\n### ERROR!! ###\\nIN-NAME(" + path + ") is Read-Error(solver_type) !\\n\"\n";
    case Logs::kUnknownType:
      return "mkdeck: \"\\n### ERROR!! ###\\n SOLVER-TYPE = UNKNOWN\\n\"\n";
    case Logs::kLoadV1:
      return not_binp + func1;
    case Logs::kLoadV2:
      return not_binp + func2;
    case Logs::kWriteErrorV2:
      return "mkdeck: \"\\n### ERROR!! ###\\nOT-NAME is Write-Error !\\n\"\n" + func2;
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// bytes is a function, so each case builds its file only when the loop reaches it, and a case can
// capture step3.
struct InvalidCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  std::string problem;  // the report after "FILE: invalid: "
  Logs logs;
};

TEST(BinpCheck, NamesTheFirstProblemOfAnInvalidFile) {
  // Step 3's offset depends on the sample's contents, so the expected byte numbers below are
  // computed from it rather than fixed.
  const int64_t step3 = v2_step3_offset();
  const std::vector<InvalidCase> cases = {
      {"empty file", [] { return std::vector<uint8_t>{}; }, "byte 0, magic: cut short: needs 8 bytes, 0 left", Logs::kDriverNotBinp},
      {"header cut after solver_type",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(1));
         // The 8 bytes of magic and the 4 of solver_type stay, so the reader stops at nNodes, byte
         // 12, with 0 left.
         b.resize(12);
         return b;
       },
       "byte 12, nNodes: cut short: needs 4 bytes, 0 left", Logs::kLoadV2},
      {"bad magic",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(1));
         // Byte 5 is the sixth and last magic byte, so the magic reads EXE10X.
         b[5] = 'X';
         return b;
       },
       "byte 0, magic: bad magic: starts with \"EXE10X\", not \"EXE100\"", Logs::kDriverNotBinp},
      {"negative nNodes",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         // nNodes is the int32 at byte 12, right after the 8-byte magic and the 4-byte
         // solver_type.
         put_int32(b, 12, -5);
         return b;
       },
       "byte 12, nNodes: negative count -5", Logs::kLoadV1},
      {"nNodes far beyond the file",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         // 1 << 30 nodes at three 4-byte coordinates each need 12884901888 bytes, and node_xyz
         // starts at byte 40, leaving 240 of the 280-byte file.
         put_int32(b, 12, 1 << 30);
         return b;
       },
       "byte 40, node_xyz: cut short: needs 12884901888 bytes, 240 left", Logs::kLoadV1},
      {"body_flag cut short",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         // The minimal file ends with the 4-byte body_flag at 276, so dropping one byte leaves 3
         // of its 4.
         b.pop_back();
         return b;
       },
       "byte 276, body_flag: cut short: needs 4 bytes, 3 left", Logs::kLoadV1},
      {"file ends after a body_flag of 1",
       [] {
         auto b = model_file_bytes(mkdeck::test::minimal_model(0));
         // A body_flag of 1 makes the reader go on to nNodePair at byte 280, where the minimal
         // file has already ended.
         put_int32(b, 276, 1);
         return b;
       },
       "byte 280, nNodePair: cut short: needs 4 bytes, 0 left", Logs::kLoadV1},
      {"nKukan 12",
       [] {
         Model m = mkdeck::test::minimal_model(1);
         // The reader refuses an nKukan above 11 at its own field, byte 260 of this model.
         m.nKukan = 12;
         return model_file_bytes(m);
       },
       "byte 260, nKukan: nKukan 12 is above 11", Logs::kLoadV2},
      {"load step of kind 4",
       [] {
         Model m = mkdeck::test::sample_v2_model();
         // Step 3 (index 2) gets kind 4, and the reader names it at step3, the offset where that
         // step begins.
         m.load_steps.edit()[2].kind = 4;
         mkdeck::test::size_arrays(m);
         return model_file_bytes(m);
       },
       "byte " + std::to_string(step3) + ", load step 3: kind: load step kind 4 is above 3", Logs::kLoadV2},
      {"cut inside the item nodes of load step 3",
       [step3] {
         auto b = model_file_bytes(mkdeck::test::sample_v2_model());
         // kind, nPoint, 2 points of a and b, nItem: 44 bytes; then 4 nodes.
         b.resize(static_cast<size_t>(step3 + 44 + 10));
         return b;
       },
       "byte " + std::to_string(step3 + 44) + ", load step 3: item_node: cut short: needs 16 bytes, 10 left", Logs::kLoadV2},
      {"solver_type 2",
       [] { return model_file_bytes(mkdeck::test::minimal_model(2)); },
       "byte 8, solver_type: 2 is neither 0 (V1) nor 1 (V2)", Logs::kUnknownType},
  };
  TempDir dir;
  for (const InvalidCase& c : cases) {
    // Every case writes the same name, overwriting the previous file.
    const std::string path = write_bytes(dir, "case.binp", c.bytes());
    // binp runs in this process, so check's verdict and mkdeck's log lines both arrive in run.out.
    const BinpRun run = binp({"check", path});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, path + ": invalid: " + c.problem + "\n" + mkdeck_lines(c.logs, path)) << c.name;
  }
}

// A missing file gets status 2 and the driver's not-exist line rather than an invalid verdict with
// a byte number.
TEST(BinpCheck, MissingFileCannotBeOpened) {
  TempDir dir;
  const BinpRun run = binp({"check", dir.file("absent.binp")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, dir.file("absent.binp") + ": cannot open\nmkdeck: \"\\n### ERROR!! ###\\nIN-NAME(" +
                         dir.file("absent.binp") + ") is not exist !\\n\"\n");
}

// The driver reads the header before any pipeline: a good magic followed by
// fewer than 4 bytes, or a file that cannot be read (a directory).
TEST(BinpCheck, HeaderFailuresAreTheDriversOwn) {
  TempDir dir;
  std::vector<uint8_t> bytes = model_file_bytes(mkdeck::test::minimal_model(1));
  // Ten bytes keep the 8-byte magic and 2 of solver_type's 4 bytes.
  bytes.resize(10);
  const std::string path = write_bytes(dir, "ten.binp", bytes);
  BinpRun run = binp({"check", path});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, path + ": invalid: byte 8, solver_type: cut short: needs 4 bytes, 2 left\n" +
                         mkdeck_lines(Logs::kReadError, path));

  // The scratch directory opens as a path but cannot be read as a file.
  run = binp({"check", dir.path()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, dir.path() + ": invalid: cannot be read\n" + mkdeck_lines(Logs::kDriverNotBinp, dir.path()));
}

// Models that load but that the V2 conversion refuses; the same faults in a V1
// model convert (nRubb is then only reported, and a negative kind is written as
// a DISP step).
TEST(BinpCheck, NamesTheModelFaultThatFailsTheConversion) {
  const std::string rubber_rule =
      "V2 takes the last nRubb solids as its rubber solids and refuses the file before it opens the deck";
  const std::string kind_rule =
      "V2 writes no cards for a load step whose kind is none of 0 to 3 and counts it as a failure, so the run "
      "fails at the second checkpoint";
  // In the sample nSolid is 12, so both 13 and -1 fall outside 0..12. Where two steps have bad
  // kinds only the first is named, and the nRubb fault is named before any bad kind.
  const struct {
    const char* name;
    std::function<void(Model&)> change;
    std::string reason;
    Logs logs;
  } cases[] = {
      {"nRubb above nSolid", [](Model& m) { m.nRubb = 13; }, "nRubb 13 is outside 0..12 (nSolid): " + rubber_rule,
       Logs::kLoadV2},
      {"negative nRubb", [](Model& m) { m.nRubb = -1; }, "nRubb -1 is outside 0..12 (nSolid): " + rubber_rule,
       Logs::kLoadV2},
      {"a step of kind -1",
       [](Model& m) {
         m.load_steps.edit()[1].kind = -1;
         mkdeck::test::size_arrays(m);
       },
       "load step 2 has kind -1: " + kind_rule, Logs::kWriteErrorV2},
      {"the first of two bad kinds",
       [](Model& m) {
         // Steps 3 and 4 are both bad; only step 3, the earlier one, is named, with its kind -2.
         m.load_steps.edit()[3].kind = -7;
         m.load_steps.edit()[2].kind = -2;
         mkdeck::test::size_arrays(m);
       },
       "load step 3 has kind -2: " + kind_rule, Logs::kWriteErrorV2},
      {"nRubb before a bad kind",
       [](Model& m) {
         // Step 1 has a bad kind too, but nRubb is the fault named, as V2 refuses the file before
         // it writes any load step.
         m.load_steps.edit()[0].kind = -1;
         m.nRubb = 40;
         mkdeck::test::size_arrays(m);
       },
       "nRubb 40 is outside 0..12 (nSolid): " + rubber_rule, Logs::kLoadV2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Model m = mkdeck::test::sample_v2_model();
    c.change(m);
    const std::string path = write_model(dir, "fault.binp", m);
    const BinpRun run = binp({"check", path});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, path + ": mkdeck fails: " + c.reason + "\n" + mkdeck_lines(c.logs, path)) << c.name;

    // Status 1 also passes, since check may still warn about the V1 model; in V1 an nRubb outside
    // 0..nSolid is only a warning.
    m.solver_type = 0;  // V1 converts it
    const std::string v1 = write_model(dir, "v1.binp", m);
    EXPECT_NE(binp({"check", v1}).status, 2) << c.name;
  }
}

// A cut file is invalid and names a field that starts at or before the cut,
// with the bytes left up to the cut. Cuts: every one of the first 300 and the
// last 64 bytes, and every 7th byte in between.
TEST(BinpCheck, TruncationsOfTheSamplesAreInvalid) {
  TempDir dir;
  for (const Model& m : {mkdeck::test::sample_v1_model(), mkdeck::test::sample_v2_model()}) {
    const std::vector<uint8_t> whole = model_file_bytes(m);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      // With a 1000-byte file, for example, cut 302 is skipped, 301 (7 * 43) is tried, and every
      // cut from 936 on is tried, because 936 + 64 is not below 1000.
      if (cut >= 300 && cut + 64 < whole.size() && cut % 7 != 0) continue;
      const std::string path =
          write_bytes(dir, "cut.binp", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
      const BinpRun run = binp({"check", path});
      ASSERT_EQ(run.status, 2) << "cut at " << cut;
      const std::string prefix = path + ": invalid: byte ";
      ASSERT_EQ(run.out.compare(0, prefix.size(), prefix), 0) << run.out;
      // stoul reads the byte number and stops at the comma after it.
      const size_t at = std::stoul(run.out.substr(prefix.size()));
      ASSERT_LE(at, cut) << run.out;
      // The bytes left from the failing field's start to the end of the cut file are cut - at; a
      // cut at 10, for example, reports solver_type at byte 8 with 2 left.
      ASSERT_NE(run.out.find(", " + std::to_string(cut - at) + " left\n"), std::string::npos) << run.out;
    }
  }
}

TEST(BinpCheck, CleanModelsAreValidWithoutWarnings) {
  TempDir dir;
  // The smallest file converts, but to a deck without KUKAN card and with
  // every control value 0.
  const std::string empty_deck =
      "warning: nKukan 0: the deck will have no KUKAN card (its first pair is the start point; the cards hold "
      "the pairs after it)\nwarning: control_block: every control value is 0\n";
  const struct {
    Model model;
    std::string line;
    std::string warnings;
  } cases[] = {
      {mkdeck::test::minimal_model(0), "valid V1 model file (280 bytes), 2 warnings", empty_deck},
      {mkdeck::test::minimal_model(1), "valid V2 model file (280 bytes), 2 warnings", empty_deck},
      {mkdeck::test::sample_v1_model(),
       "valid V1 model file (" + std::to_string(model_file_bytes(mkdeck::test::sample_v1_model()).size()) +
           " bytes)",
       ""},
      {mkdeck::test::sample_v2_model(),
       "valid V2 model file (" + std::to_string(model_file_bytes(mkdeck::test::sample_v2_model()).size()) +
           " bytes)",
       ""},
  };
  for (const auto& c : cases) {
    const std::string path = write_model(dir, "clean.binp", c.model);
    const BinpRun run = binp({"check", path});
    // Warnings alone give status 1, and a file with none gives 0.
    EXPECT_EQ(run.status, c.warnings.empty() ? 0 : 1) << run.out;
    // Warning lines come before the verdict line, which counts them.
    EXPECT_EQ(run.out, c.warnings + path + ": " + c.line + "\n");
  }
}

struct WarningCase {
  const char* name;
  // The V1 sample has 8 nodes and 3 solids, while the V2 sample has 12 nodes, 12 solids and 2
  // shells, as the ranges in the expected warnings show.
  bool v1;  // the V1 sample (two-node gaps) instead of the V2 one
  std::function<void(Model&)> change;
  std::string warning;
};

TEST(BinpCheck, WarnsAboutWhatTheConverterAcceptsButAnExporterDidNotMean) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the infinite case node_xyz[8] = -inf is node 3's z and node_xyz[30] = inf is node 11's x,
  // and node 3 is named first.
  const float inf = std::numeric_limits<float>::infinity();
  // Positions map to 1-based element numbers through the nodes per element, so solid_nodes[9] lies
  // in solid 9 / 4 + 1 = 3 and node_xyz[13] is node 13 / 3 + 1 = 5's y. In the two-solid case both
  // [44] and [47] lie in solid 12, and the first named is by position ([44] = 40), not by order of
  // assignment.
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
      {"nRubb above nSolid", true, [](Model& m) { m.nRubb = 4; }, "nRubb 4 is outside 0..3 (nSolid)"},
      {"negative nRubb", true, [](Model& m) { m.nRubb = -1; }, "nRubb -1 is outside 0..3 (nSolid)"},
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
         // A negative nShell still gives a valid file that is read as having no shells, with only
         // a warning.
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
    // Each change gives exactly one warning, so the status is 1 and the count reads 1 warning.
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "warning: " + c.warning + "\n" + path + ": valid " + (c.v1 ? "V1" : "V2") +
                           " model file (" + std::to_string(bytes.size()) + " bytes), 1 warning\n")
        << c.name;
  }
}

TEST(BinpCheck, WarnsAboutTrailingBytesAndCountsEveryWarning) {
  TempDir dir;
  Model m = mkdeck::test::sample_v1_model();
  // nRubb 20 against the V1 sample's 3 solids is a second warning beside the trailing bytes, so
  // the count reads 2 warnings.
  m.nRubb = 20;
  std::vector<uint8_t> bytes = model_file_bytes(m);
  const size_t used = bytes.size();
  // The trailing bytes are reported from used, where the encoded model ends, while the size in the
  // verdict includes them.
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  const std::string path = write_bytes(dir, "trailing.binp", bytes);
  const BinpRun run = binp({"check", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "warning: nRubb 20 is outside 0..3 (nSolid)\n"
                     "warning: 5 trailing bytes after the last field (from byte " +
                         std::to_string(used) + ")\n" + path + ": valid V1 model file (" +
                         std::to_string(used + 5) + " bytes), 2 warnings\n");
}

}  // namespace
}  // namespace mkdeck::binp::test

namespace mkdeck::binp::test {
namespace {

// A model file on a pipe is read once, its header first: check says of the
// stream exactly what it says of the same bytes in a file.
TEST(BinpCheck, AStreamHasTheVerdictOfItsBytes) {
  TempDir dir;
  auto with = [](std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& change) {
    change(bytes);
    return bytes;
  };
  const std::vector<uint8_t> v2 = model_file_bytes(mkdeck::test::sample_v2_model());
  const std::vector<uint8_t> v1 = model_file_bytes(mkdeck::test::sample_v1_model());
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"valid V2", v2},
      {"valid V1 with trailing bytes", with(v1, [](auto& b) { b.insert(b.end(), {1, 2, 3}); })},
      {"empty", {}},
      {"five bytes", std::vector<uint8_t>(v2.begin(), v2.begin() + 5)},
      {"ten bytes", std::vector<uint8_t>(v2.begin(), v2.begin() + 10)},
      {"bad magic", with(v2, [](auto& b) { b[5] = 'X'; })},
      {"unknown solver_type", with(v2, [](auto& b) { put_int32(b, 8, 2); })},
      {"negative nSolid", with(v2, [](auto& b) { put_int32(b, 16, -3); })},
      {"cut", std::vector<uint8_t>(v2.begin(), v2.begin() + static_cast<long>(v2.size() / 2))},
  };
  for (const auto& c : cases) {
    const std::string path = write_bytes(dir, "m.binp", c.bytes);
    // The program is run in both cases so that the file verdict and the piped verdict come from
    // the same binary.
    const BinpRun file = binp_program({"check", path});
    std::string piped;
    // Piping through cat gives check a stream whose size it cannot learn from the file, and it
    // must still give the same verdict and status.
    const int status = run_command("cat '" + path + "' | '" + BINP_BINARY + "' check /dev/stdin", piped);
    std::string expected = file.out;
    // Every mention of the file's path in the file verdict is swapped for /dev/stdin before
    // comparing.
    for (size_t at; (at = expected.find(path)) != std::string::npos;) expected.replace(at, path.size(), "/dev/stdin");
    EXPECT_EQ(status, file.status) << c.name;
    EXPECT_EQ(piped, expected) << c.name;
  }
}

// A stream that does not start like a model file is not read any further: an
// endless one fails at once.
TEST(BinpCheck, AnEndlessStreamFailsAtItsHeader) {
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  // timeout 60 ends a check that keeps reading /dev/zero, and the 5-second bound below shows that
  // it stopped at the header instead.
  const int status = run_command("timeout 60 '" + std::string(BINP_BINARY) + "' check /dev/zero", out);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out,
            "/dev/zero: invalid: byte 0, magic: bad magic: starts with \"\\x00\\x00\\x00\\x00\\x00\\x00\", not "
            "\"EXE100\"\nmkdeck: \"\\n### ERROR!! ###\\nIN-NAME(/dev/zero) is not [.BINP] format !\\n\"\n");
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
}  // namespace mkdeck::binp::test

namespace mkdeck::binp::test {
namespace {

// The model that `json` describes after `change`, written by binp build.
std::string built(const TempDir& dir, const std::string& name, nlohmann::json json,
                  const std::function<void(nlohmann::json&)>& change) {
  // json is taken by value, so a case's change edits a copy and the shared sample stays as it was.
  change(json);
  write_file(dir.file(name + ".json"), json.dump());
  // A failed build is recorded, but the path is still returned for the check that follows.
  EXPECT_EQ(binp({"build", dir.file(name + ".json"), dir.file(name)}).status, 0) << name;
  return dir.file(name);
}

// Decks that convert but cannot be what the exporter meant: no KUKAN card,
// control values all zero, load steps that select nothing.
TEST(BinpCheck, WarnsAboutDecksThatCannotBeWhatWasMeant) {
  TempDir dir;
  const std::string no_kukan =
      ": the deck will have no KUKAN card (its first pair is the start point; the cards hold the pairs after it)";
  // The samples are turned into JSON by binp dump, so each case edits fields by name and built
  // writes the model back.
  const nlohmann::json v2 = nlohmann::json::parse(binp({"dump", write_model(dir, "v2", mkdeck::test::sample_v2_model())}).out);
  const nlohmann::json v1 = nlohmann::json::parse(binp({"dump", write_model(dir, "v1", mkdeck::test::sample_v1_model())}).out);
  // step(k) returns a function that gives a reference to load step k of the JSON it is passed, so
  // the cases can edit a step in place.
  auto step = [](int k) { return [k](nlohmann::json& j) -> nlohmann::json& { return j["step_block"]["load_steps"][k]; }; };
  const struct {
    const char* name;
    const nlohmann::json& sample;
    std::function<void(nlohmann::json&)> change;
    std::vector<std::string> warnings;
  } cases[] = {
      {"nKukan 1", v2,
       [](auto& j) {
         j["step_block"]["kukan_value"] = {0.0};
         j["step_block"]["kukan_step"] = {0};
         // With nKukan erased, the count in the warning (1) comes from the one-element arrays.
         j["step_block"].erase("nKukan");
       },
       {"nKukan 1" + no_kukan}},
      {"nKukan 0", v1,
       [](auto& j) {
         j["step_block"]["kukan_value"] = nlohmann::json::array();
         j["step_block"]["kukan_step"] = nlohmann::json::array();
         j["step_block"].erase("nKukan");
       },
       {"nKukan 0" + no_kukan}},
      {"nKukan 2: one card", v2,
       [](auto& j) {
         j["step_block"]["kukan_value"] = {0.0, 1.0};
         j["step_block"]["kukan_step"] = {0, 10};
         j["step_block"].erase("nKukan");
       },
       {}},
      {"control values all zero", v1, [](auto& j) { j["control_block"] = nullptr; },
       {"control_block: every control value is 0"}},
      {"one control value", v1,
       [](auto& j) {
         j["control_block"] = nullptr;
         // A single nonzero digit among the control values is enough to drop the all-zero warning.
         j["control_block"]["prpl2_digits"] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
       },
       {}},
      {"no item", v2,
       [step](auto& j) {
         step(0)(j)["item_node"] = nlohmann::json::array();
         for (const char* v : {"item_val1", "item_val2", "item_val3", "item_val4", "item_val5", "item_val6"}) {
           step(0)(j)[v] = nlohmann::json::array();
         }
         // With item_node and every item_val array emptied and nItem erased, the step has nItem 0.
         step(0)(j).erase("nItem");
       },
       {"load step 1: selects nothing: nItem is 0"}},
      {"every item out of range", v2, [step](auto& j) { step(1)(j)["item_node"] = {12, 13, -1, 99}; },
       {"load step 2: item_node: 4 node indices outside 0..11 (first: 12, item 1)",
        "load step 2: selects nothing: every item node is outside 0..11"}},
      {"pressure on no boundary triangle (V2)", v2, [step](auto& j) { step(2)(j)["item_node"] = {0, 2, 9, 11}; },
       {"load step 3: selects nothing: no boundary triangle of the solids has its three nodes among the step's "
        "items"}},
      {"the same pressure in V1 (DISP cards per item)", v1, [step](auto& j) { step(2)(j)["item_node"] = {0, 1, 6, 5}; },
       {}},
      {"four pressure steps (through the face index)", v2,
       [step](auto& j) {
         // Three copies of step 3 with new items become steps 5, 6 and 7 after the sample's four.
         // {0, 2, 9, 11} and {0, 1} cover no boundary triangle, while {2, 5, 8, 11} does.
         for (const std::vector<int>& items : {std::vector<int>{0, 2, 9, 11}, {2, 5, 8, 11}, {0, 1}}) {
           nlohmann::json pressure = step(2)(j);
           pressure["item_node"] = items;
           pressure.erase("nItem");
           j["step_block"]["load_steps"].push_back(pressure);
         }
         // nLoadStep is erased, so the count follows the longer array, and the warnings name steps
         // 5 and 7.
         j["step_block"].erase("nLoadStep");
       },
       {"load step 5: selects nothing: no boundary triangle of the solids has its three nodes among the step's "
        "items",
        "load step 7: selects nothing: no boundary triangle of the solids has its three nodes among the step's "
        "items"}},
  };
  for (const auto& c : cases) {
    const std::string path = built(dir, "w.binp", c.sample, c.change);
    const BinpRun run = binp({"check", path});
    std::string expected;
    for (const std::string& w : c.warnings) expected += "warning: " + w + "\n";
    EXPECT_EQ(run.status, c.warnings.empty() ? 0 : 1) << c.name << "\n" << run.out;
    // rfind finds the verdict line, which names the path, so only the warning lines before it are
    // compared.
    EXPECT_EQ(run.out.substr(0, run.out.rfind(path)), expected) << c.name;
  }
}

// The pressure warning is the conversion's own selection: for random item
// lists (repeats and nodes out of range included) check warns exactly when
// mkdeck writes no PRESS card for the step.
TEST(BinpCheck, APressureSelectsNothingExactlyWhenTheDeckHasNoPressCard) {
  // A fixed seed gives the same 40 models on every run.
  std::mt19937 random(4242);
  int warned = 0, pressed = 0;
  for (int i = 0; i < 40; ++i) {
    Model m = mkdeck::test::sample_v2_model();
    LoadStep& pressure = m.load_steps.edit()[2];
    // Each list has 1 to 7 items drawn from -1 to 12, so repeats and nodes outside the sample's
    // 0..11 both occur.
    std::vector<int32_t> items(static_cast<size_t>(std::uniform_int_distribution<int>(1, 7)(random)));
    for (int32_t& n : items) n = std::uniform_int_distribution<int32_t>(-1, 12)(random);
    pressure.item_node = items;
    pressure.nItem = static_cast<int32_t>(items.size());
    const mkdeck::test::Conversion run = mkdeck::test::convert_model(m);
    ASSERT_EQ(run.process.exit_status, 0) << run.log;
    // The third NLOAD card is the pressure step's; columns 16-25 its face count.
    size_t at = 0;
    // The first search starts at 0, and each later one starts one past the previous match, so at
    // ends on the third NLOAD.
    for (int k = 0; k < 3; ++k) at = run.deck.find("NLOAD", at + (k > 0 ? 1 : 0));
    ASSERT_NE(at, std::string::npos);
    // Offset 15 with length 10 is columns 16 to 25, counted from 1.
    const int faces = std::stoi(run.deck.substr(at + 15, 10));
    TempDir dir;
    const BinpRun check = binp({"check", write_model(dir, "p.binp", m)});
    const bool warns = check.out.find("load step 3: selects nothing") != std::string::npos;
    EXPECT_EQ(warns, faces == 0) << check.out << "faces " << faces;
    warned += warns ? 1 : 0;
    pressed += faces > 0 ? 1 : 0;
  }
  // Each outcome must occur more than 5 times, so the equality above is tested both when the step
  // selects nothing and when it selects faces.
  EXPECT_GT(warned, 5);
  EXPECT_GT(pressed, 5);
}

// Mesh findings, each with its exact count and the first element numbers
// (1-based): a box of 162 solids with 10 of them inverted, one with a
// repeated node, one more that is flat, a node no element uses, and a shell
// with a repeated node.
TEST(BinpCheck, MeshFindingsGiveTheirCountsAndFirstNumbers) {
  TempDir dir;
  Model m;
  ASSERT_EQ(make_box_model(3, 1, m), 1);
  ASSERT_EQ(m.nSolid, 162);
  ASSERT_EQ(m.nNodes, 64);
  std::vector<int32_t>& t = m.solid_nodes.edit();
  // Swapping a solid's third and fourth nodes reverses its orientation, so its volume turns
  // negative. Indices 2, 6, 11, 14 and 19 are reported 1-based as 3, 7, 12, 15 and 20, and only
  // the first five are listed.
  for (int32_t e : {2, 6, 11, 14, 19, 30, 50, 70, 90, 110}) std::swap(t[4 * e + 2], t[4 * e + 3]);
  // Solid 120 repeats its second node and is reported 1-based as solid 121.
  t[4 * 120 + 3] = t[4 * 120 + 1];
  // Five new nodes: four in one plane, the solid they make, and one left alone.
  std::vector<float>& xyz = m.node_xyz.edit();
  // Nodes 64 to 67 all lie in the plane z = 9, so their solid (163) has zero volume. Node 68 at
  // (5, 5, 5) is used by no element and is reported as node 69.
  for (float v : {0.f, 0.f, 9.f, 1.f, 0.f, 9.f, 0.f, 1.f, 9.f, 1.f, 1.f, 9.f, 5.f, 5.f, 5.f}) xyz.push_back(v);
  m.nNodes += 5;
  for (int32_t n : {64, 65, 66, 67}) t.push_back(n);
  m.nSolid += 1;
  mkdeck::test::size_arrays(m);
  const std::string path = write_model(dir, "mesh.binp", m);
  BinpRun run = binp({"check", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "warning: solid_nodes: 10 inverted solids, negative volume in the node order (solids 3, 7, 12, 15, 20, "
            "...)\n"
            "warning: solid_nodes: 2 degenerate solids, zero volume or a repeated node (solids 121, 163)\n"
            "warning: node_xyz: 1 node that no element uses (node 69)\n" +
                path + ": valid V2 model file (" + std::to_string(model_file_bytes(m).size()) + " bytes), 3 warnings\n");

  Model shells = mkdeck::test::sample_v2_model();
  // Copying shell_nodes[3] over shell_nodes[5] gives shell 2 a repeated node.
  shells.shell_nodes.edit()[5] = shells.shell_nodes[3];
  run = binp({"check", write_model(dir, "shells.binp", shells)});
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "warning: shell_nodes: 1 shell with a repeated node (shell 2)\n");
}

// The boundary triangles (and so the PRESS faces) of solids with a positive
// volume point into their solids: the right-hand normal of each, nodes in the
// order the deck prints them, points towards its solid's fourth node.
TEST(BinpCheck, BoundaryTrianglesPointIntoTheirSolids) {
  Model m;
  ASSERT_EQ(make_box_model(2, 1, m), 1);
  ASSERT_EQ(mesh_quality(m).inverted_solids.count, 0);
  int32_t faces = 0;
  std::vector<int32_t> owners, nodes;
  ASSERT_EQ(extract_surface(m.nNodes, m.nSolid, m.solid_nodes.data(), nullptr, faces, owners, nodes), 1);
  // A box of N = 2 has six sides of 2 by 2 squares, each square split into two triangles, which
  // gives 6 * 2 * 2 * 2 = 48 boundary triangles.
  ASSERT_EQ(faces, 6 * 2 * 2 * 2);
  auto p = [&](int32_t node, int axis) { return static_cast<double>(m.node_xyz[3 * static_cast<size_t>(node) + axis]); };
  for (int32_t f = 0; f < faces; ++f) {
    const int32_t* face = &nodes[3 * static_cast<size_t>(f)];
    int32_t fourth = -1;
    for (int k = 0; k < 4; ++k) {
      const int32_t n = m.solid_nodes[4 * static_cast<size_t>(owners[f]) + k];
      // The fourth node is the one node of the owner solid that is not on the face.
      if (n != face[0] && n != face[1] && n != face[2]) fourth = n;
    }
    double u[3], v[3], w[3];
    for (int a = 0; a < 3; ++a) {
      u[a] = p(face[1], a) - p(face[0], a);
      v[a] = p(face[2], a) - p(face[0], a);
      w[a] = p(fourth, a) - p(face[0], a);
    }
    // towards is the scalar triple product (u x v) . w, which is positive when the right-hand
    // normal of face[0], face[1], face[2] points to the side where the fourth node lies.
    const double towards = (u[1] * v[2] - u[2] * v[1]) * w[0] + (u[2] * v[0] - u[0] * v[2]) * w[1] +
                           (u[0] * v[1] - u[1] * v[0]) * w[2];
    EXPECT_GT(towards, 0.0) << "face " << f;
  }
}

}  // namespace
}  // namespace mkdeck::binp::test

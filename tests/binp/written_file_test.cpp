// binp build decides what the loader will say of the file it writes from the
// model it writes (it never reads the file back). The decision must be the
// loader's own, field for field: each damaged model is written, loaded, and
// the two accounts compared.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "tools/binp/check.h"
#include "tools/binp/written_file.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::TempDir;

// The loader's account of the file written from `m`, next to the written-file
// check's; false when the writer cannot write `m` (an array shorter than its
// count asks for), which build reports as a failed write.
bool expect_same_account(const Model& m, const std::string& what, const TempDir& dir) {
  const WrittenFileCheck decided = check_written_file(m);
  const std::string path = dir.file("w.binp");
  if (save_model(m, path.c_str()) != 1) return false;
  Model loaded;
  LoadReport report;
  const int result = load_for_tool(path, loaded, report);
  if (result == 1) release_model(loaded);
  EXPECT_EQ(decided.valid, result == 1) << what << ": " << report.problem;
  EXPECT_EQ(decided.size, static_cast<int64_t>(mkdeck::test::read_file(path).size())) << what;
  if (result == 1 || decided.valid) return true;
  EXPECT_EQ(decided.problem, report.problem) << what;
  EXPECT_EQ(decided.diag.offset, report.diag.offset) << what;
  EXPECT_EQ(decided.diag.field, report.diag.field) << what;
  EXPECT_EQ(decided.diag.reason, report.diag.reason) << what;
  EXPECT_EQ(decided.diag.bytes_left, report.diag.bytes_left) << what;
  return true;
}

TEST(WrittenFileCheck, DecidesAsTheLoaderForEveryValueItRefuses) {
  TempDir dir;
  using Change = std::function<void(Model&)>;
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"unchanged", [](Model&) {}},
      {"bad magic", [](Model& m) { m.magic[3] = 'X'; }},
      {"short magic", [](Model& m) { m.magic[5] = '\0'; }},
      {"negative nNodes", [](Model& m) { m.nNodes = -1; }},
      {"negative nSolid", [](Model& m) { m.nSolid = -7; }},
      {"negative nShell (absent)", [](Model& m) { m.nShell = -2, mkdeck::test::size_arrays(m); }},
      {"nKukan 12", [](Model& m) { m.nKukan = 12; }},
      {"negative nKukan", [](Model& m) { m.nKukan = -3; }},
      {"negative nLoadStep", [](Model& m) { m.nLoadStep = -1; }},
      {"kind 4 in step 2", [](Model& m) { m.load_steps.edit()[1].kind = 4; }},
      {"negative nPoint in step 3", [](Model& m) { m.load_steps.edit()[2].nPoint = -2; }},
      {"negative nItem in step 1", [](Model& m) { m.load_steps.edit()[0].nItem = -5; }},
      {"negative nLink", [](Model& m) { m.nLink = -1; }},
      {"negative nNode in link 2", [](Model& m) { m.links.edit()[1].nNode = -4; }},
      {"negative nGroup", [](Model& m) { m.nGroup = -9; }},
      {"negative nTrussTable with trusses", [](Model& m) { m.nTrussTable = -1; }},
      {"negative nPoint of a truss table (V2)",
       [](Model& m) {
         if (m.truss_tables.size() > 1) m.truss_tables.edit()[1].nPoint = -1;
       }},
      {"negative nBody", [](Model& m) { m.nBody = -1; }},
      {"negative nBodyPair", [](Model& m) { m.nBodyPair = -2; }},
      {"two faults: the first in file order", [](Model& m) { m.nBodyPair = -2, m.load_steps.edit()[1].kind = 5; }},
  };
  for (const Model& sample : {mkdeck::test::sample_v2_model(), mkdeck::test::sample_v1_model()}) {
    for (const auto& c : cases) {
      Model m = sample;
      c.change(m);
      EXPECT_TRUE(
          expect_same_account(m, std::string(c.name) + " (solver_type " + std::to_string(m.solver_type) + ")", dir))
          << c.name;
    }
  }
}

// Random values in random count and kind fields of the samples.
TEST(WrittenFileCheck, AgreesWithTheLoaderOnRandomDamage) {
  TempDir dir;
  std::mt19937 random(1729);
  int compared = 0, refused = 0;
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  for (int i = 0; i < 200; ++i) {
    Model m = pick(0, 1) == 0 ? mkdeck::test::sample_v1_model() : mkdeck::test::sample_v2_model();
    const int32_t value = pick(-3, 13);
    std::string what = "case " + std::to_string(i) + ": ";
    switch (pick(0, 5)) {
      case 0:
        m.nKukan = value, what += "nKukan";
        break;
      case 1: {
        const size_t k = static_cast<size_t>(pick(0, static_cast<int32_t>(m.load_steps.size()) - 1));
        m.load_steps.edit()[k].kind = value, what += "kind";
        break;
      }
      case 2:
        m.body_flag = value, what += "body_flag";
        break;
      case 3:
        m.nTrussTable = std::min(value, 2), what += "nTrussTable";
        break;
      case 4:
        m.nBody = std::min(value, 2), what += "nBody";
        break;
      default:
        m.nGroup = std::min(value, 3), what += "nGroup";
        break;
    }
    if (expect_same_account(m, what + " " + std::to_string(value), dir)) {
      ++compared;
      refused += check_written_file(m).valid ? 0 : 1;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(compared, 150);
  EXPECT_GT(refused, 30);
}

}  // namespace
}  // namespace mkdeck::binp::test

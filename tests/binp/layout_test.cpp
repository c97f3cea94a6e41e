// binp layout: the format printed from its description, docs/format.md kept
// current with it, and the offsets of one file agreeing with binp info and
// with the file's own bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "model/layout.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "tools/box_model.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::model_file_bytes;
using mkdeck::test::read_file;
using mkdeck::test::TempDir;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The cells of a Markdown table row ("| a | b |" gives {"a", "b"}).
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      const size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      out.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return out;
}

struct Span {
  std::string name;
  int64_t start = 0;
  int64_t bytes = 0;
  bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << s.name << " at " << s.start << ", " << s.bytes << " bytes";
}

// binp info's block table, its names as the file layout spells them.
std::vector<Span> info_blocks(const std::string& out) {
  std::vector<Span> blocks;
  bool in_blocks = false;
  for (const std::string& line : lines_of(out)) {
    if (line == "blocks") {
      in_blocks = true;
      continue;
    }
    if (!in_blocks || line.empty()) {
      if (in_blocks && line.empty()) break;
      continue;
    }
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 3 || w[0] == "block") continue;
    Span s;
    for (size_t i = 0; i + 2 < w.size(); ++i) s.name += (i > 0 ? "_" : "") + w[i];
    s.start = std::stoll(w[w.size() - 2]);
    s.bytes = std::stoll(w.back());
    blocks.push_back(s);
  }
  return blocks;
}

// The rows of `binp layout FILE`: (offset, bytes, field, type, values).
std::vector<std::vector<std::string>> layout_rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(out)) {
    if (line.size() < 2 || line[0] != '|' || line.find("---") != std::string::npos) continue;
    std::vector<std::string> c = cells(line);
    if (c.size() != 5 || c[0] == "offset") continue;
    rows.push_back(c);
  }
  return rows;
}

// The models of the tests: the samples, the smallest files, boxes, and the
// edges of the layout (counts that only mean "absent", tables without
// trusses, an empty body block and empty records, trailing bytes).
std::vector<std::pair<std::string, std::vector<uint8_t>>> test_files() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.emplace_back("minimal_v1", model_file_bytes(mkdeck::test::minimal_model(0)));
  files.emplace_back("minimal_v2", model_file_bytes(mkdeck::test::minimal_model(1)));
  files.emplace_back("sample_v1", model_file_bytes(mkdeck::test::sample_v1_model()));
  files.emplace_back("sample_v2", model_file_bytes(mkdeck::test::sample_v2_model()));
  for (int32_t type : {0, 1}) {
    Model box;
    EXPECT_EQ(make_box_model(2, type, box), 1);
    files.emplace_back("box_" + std::to_string(type), model_file_bytes(box));
  }
  Model negative = mkdeck::test::sample_v1_model();
  negative.nShell = -2;
  negative.nGap = -1;
  negative.nKukan = -4;
  negative.nTrussTable = 3;
  mkdeck::test::size_arrays(negative);
  files.emplace_back("negative_counts", model_file_bytes(negative));
  Model empty = mkdeck::test::minimal_model(1);
  mkdeck::test::add_group(empty, mkdeck::test::make_group(5, {}, {}, {0.5f, 0.25f, -1.0f}));
  mkdeck::test::add_link(empty, mkdeck::test::make_link({}, {1, 0, 1, 0, 1, 0}));
  mkdeck::test::add_load_step(empty, mkdeck::test::make_load_step(2, {}, {}));
  empty.body_flag = -3;
  files.emplace_back("empty_records", model_file_bytes(empty));
  std::vector<uint8_t> tail = model_file_bytes(mkdeck::test::sample_v2_model());
  for (uint8_t b : {1, 2, 3}) tail.push_back(b);
  files.emplace_back("trailing_bytes", tail);
  for (const char* example : {"examples/EXEC.BINP", "examples/v1/EXEC.BINP"}) {
    const std::string bytes = read_file(std::string(MKDECK_SOURCE_DIR) + "/" + example);
    files.emplace_back(example, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  return files;
}

// Every block of every test model starts and ends where binp info says; the
// fields tile the file from its first byte to the last one the model takes;
// each count, scalar and magic row points at the bytes of its value.
TEST(BinpLayout, OffsetsOfEveryTestModelAgreeWithInfoAndTheBytes) {
  TempDir dir;
  for (const auto& [name, bytes] : test_files()) {
    SCOPED_TRACE(name);
    const std::string path = write_bytes(dir, "m.binp", bytes);
    const BinpRun info = binp({"info", path});
    const BinpRun layout = binp({"layout", path});
    ASSERT_EQ(info.status, 0) << info.err;
    ASSERT_EQ(layout.status, 0) << layout.err;

    std::vector<Span> blocks;
    int64_t at = 0;
    int64_t records = 0;
    for (const std::vector<std::string>& row : layout_rows(layout.out)) {
      const int64_t offset = std::stoll(row[0]);
      const std::string& field = row[2];
      if (field.rfind("**", 0) == 0) {
        blocks.push_back({field.substr(2, field.size() - 4), offset, std::stoll(row[1])});
        EXPECT_EQ(offset, at) << field;
        continue;
      }
      if (field == "trailing bytes") {
        blocks.push_back({"trailing_bytes", offset, std::stoll(row[1])});
        continue;
      }
      EXPECT_EQ(offset, at) << field;
      if (row[4].empty()) {  // a record, whose fields follow
        ++records;
        continue;
      }
      const int64_t size = std::stoll(row[1]);
      ASSERT_LE(offset + size, static_cast<int64_t>(bytes.size())) << field;
      if (field == "magic") {
        EXPECT_EQ(std::memcmp(bytes.data() + offset, layout::kMagicPrefix, layout::kMagicPrefixLength), 0);
      }
      at = offset + size;
    }
    EXPECT_EQ(blocks, info_blocks(info.out));
    EXPECT_GE(records, 0);
    const int64_t trailing = name == "trailing_bytes" ? 3 : 0;
    EXPECT_EQ(at + trailing, static_cast<int64_t>(bytes.size()));
  }
}

// The counts the layout places at their offsets are the counts of the model:
// reading the int32 at a count's offset gives the value binp dump shows.
TEST(BinpLayout, CountsAtTheirOffsetsHoldTheModelsValues) {
  TempDir dir;
  const Model m = mkdeck::test::sample_v2_model();
  const std::vector<uint8_t> bytes = model_file_bytes(m);
  const BinpRun layout = binp({"layout", write_bytes(dir, "m.binp", bytes)});
  ASSERT_EQ(layout.status, 0);
  const struct {
    const char* field;
    int32_t value;
  } cases[] = {{"solver_type", m.solver_type}, {"nNodes", m.nNodes},     {"nSolid", m.nSolid},
               {"nRubb", m.nRubb},             {"nTruss", m.nTruss},     {"nTrussTable", m.nTrussTable},
               {"nKukan", m.nKukan},           {"nLoadStep", m.nLoadStep}, {"nLink", m.nLink},
               {"nGroup", m.nGroup},           {"body_flag", m.body_flag}, {"nBody", m.nBody},
               {"load_steps[2].kind", 2},      {"load_steps[2].nItem", 4}, {"bodies[1].body_id", 2}};
  const auto rows = layout_rows(layout.out);
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& row : rows) {
      if (row[2] != c.field) continue;
      found = true;
      int32_t value = 0;
      std::memcpy(&value, bytes.data() + std::stoll(row[0]), 4);
      EXPECT_EQ(value, c.value) << c.field;
    }
    EXPECT_TRUE(found) << c.field;
  }
}

// docs/format.md is the output of `binp layout`: a change of the description
// that is not carried into it fails here (and so in CI).
TEST(BinpLayout, FormatDocumentIsCurrent) {
  const BinpRun layout = binp({"layout"});
  ASSERT_EQ(layout.status, 0);
  const std::string doc = read_file(std::string(MKDECK_SOURCE_DIR) + "/docs/format.md");
  EXPECT_TRUE(doc == layout.out) << "docs/format.md is stale: regenerate it with\n"
                                 << "  build/tools/binp/binp layout > docs/format.md";
}

// What the description states reaches the text: the header's offsets added up
// from the fields' types, each place of a field with its condition, the
// blocks' conditions, limits and prefixes.
TEST(BinpLayout, DescriptionShowsOffsetsConditionsAndPlaces) {
  const BinpRun layout = binp({"layout"});
  ASSERT_EQ(layout.status, 0);
  const std::vector<std::string> lines = lines_of(layout.out);
  const char* expected[] = {
      "| 8 | `solver_type` | int32 | 1 | always |",
      "| 20 | `nRubb` | int32 | 1 | always |",
      "| 36 | `nTruss` | int32 | 1 | always |",
      "| 20 | `cntrl_e` | real64 | 1 | always |",
      "| 144 | `prplt_d1` | int32 | 1 | always |",
      "| 204 | `restart_flag` | int32 | 1 | always |",
      "| `shell_nodes` | int32 | 3 x nShell | nShell > 0 |",
      "| `tables` | TrussTable records | nTrussTable | nTruss > 0 |",
      "| `kukan_value` | real64 | nKukan (at most 11) | always |",
      "| `item_val2` | real32 | nItem | kind != 2 and kind != 3 |",
      "| `item_val1` | real32 | 1 | kind == 2 |",
      "| `item_val1` | real32 | nItem | kind == 3 |",
      "| `dir` | int32 | 2 | kind == 3 |",
      "| `node_pairs` | int32 | 2 x nNodePair | body_flag != 0 |",
      "Node pairs, bodies and body pairs; the end of the file; present only when body_flag != 0.",
      "Analysis control values; always 208 bytes.",
  };
  for (const char* e : expected) {
    bool found = false;
    for (const std::string& line : lines) found = found || line.rfind(e, 0) == 0;
    EXPECT_TRUE(found) << e;
  }
  // The fields that hold codes and the connectivity arrays name them, and a
  // section lists every set (the numbers the file and the PROPT cards use).
  for (const char* text : {"| `kind` | int32 | 1 | always | what the step is",
                           "; `binp.LoadStepKind`: 0 force, 1 displacement, 2 pressure, 3 directional_force; above 3 "
                           "the file is invalid |",
                           "| `solver_type` | int32 | 1 | always | the dialect of the deck (checked by the driver); "
                           "`binp.Dialect`: 0 V1, 1 V2 |",
                           "(0-based); `binp.ElementKind`: 2 solid, 4 rubber |",
                           "(0-based); `binp.ElementKind`: 6 gap6 |",
                           "\n### `binp.ElementKind`\n\n| code | name | cards | meaning |\n|---:|---|---|---|\n"
                           "| 1 | `shell` | SHELL |",
                           "| 5 | `truss` | TRUSS |", "| 3 | `directional_force` | DIRFC |", "| 1 | `V2` |  |"}) {
    EXPECT_NE(layout.out.find(text), std::string::npos) << text;
  }
  EXPECT_NE(layout.out.find("starts with \"" + std::string(layout::kMagicPrefix) + "\""), std::string::npos);
}

TEST(BinpLayout, RefusesAnInvalidFileAndExtraOperands) {
  TempDir dir;
  const std::vector<uint8_t> bytes = model_file_bytes(mkdeck::test::minimal_model(0));
  const std::string cut = write_bytes(dir, "cut.binp", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
  const BinpRun run = binp({"layout", cut});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "binp: " + cut + ": invalid: byte 28, nGap: cut short: needs 4 bytes, 2 left\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(binp({"layout", cut, cut}).status, 2);
}

}  // namespace
}  // namespace mkdeck::binp::test

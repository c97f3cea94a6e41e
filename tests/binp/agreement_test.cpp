// binp check against mkdeck itself: for generated models and their damaged
// variants, check's verdict is mkdeck's exit status and the messages it
// predicts are the last messages of mkdeck's run log, case by case.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "tools/box_model.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::model_file_bytes;
using mkdeck::test::TempDir;

// The messages of check's "mkdeck: "..."" lines, unquoted.
std::vector<std::string> predicted_messages(const std::string& out) {
  std::vector<std::string> messages;
  std::istringstream lines(out);
  std::string line;
  const std::string head = "mkdeck: \"";
  while (std::getline(lines, line)) {
    if (line.compare(0, head.size(), head) != 0 || line.back() != '"') continue;
    std::string text;
    for (size_t i = head.size(); i + 1 < line.size(); ++i) {
      if (line[i] != '\\') {
        text += line[i];
      } else if (line[i + 1] == 'n') {
        text += '\n', ++i;
      } else if (line[i + 1] == 'x') {
        text += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)), i += 3;
      } else {
        text += line[++i];
      }
    }
    messages.push_back(text);
  }
  return messages;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void put_int32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A valid model to start from: the samples, the smallest file and small boxes,
// in either dialect.
Model base_model(std::mt19937& random) {
  Model m;
  switch (random() % 5) {
    case 0:
      m = mkdeck::test::minimal_model(0);
      break;
    case 1:
      m = mkdeck::test::sample_v1_model();
      break;
    case 2:
      m = mkdeck::test::sample_v2_model();
      break;
    default:
      if (make_box_model(1 + static_cast<int32_t>(random() % 2), static_cast<int32_t>(random() % 2), m) != 1) {
        ADD_FAILURE() << "no box model";
      }
      break;
  }
  m.solver_type = static_cast<int32_t>(random() % 2);
  return m;
}

int32_t pick(std::mt19937& random, std::initializer_list<int32_t> values) {
  return values.begin()[random() % values.size()];
}

// One damaged (or intact) model file, as bytes, with what was done to it.
struct Case {
  std::string what;
  std::vector<uint8_t> bytes;
  bool missing = false;  // no file at all
};

Case make_case(std::mt19937& random) {
  Model m = base_model(random);
  Case c;
  auto bytes = [&] { return model_file_bytes(m); };
  switch (random() % 13) {
    case 0:
      c.what = "intact";
      c.bytes = bytes();
      break;
    case 1: {  // cut anywhere, the header more often
      c.bytes = bytes();
      const size_t cut = random() % 3 == 0 ? random() % 16 : random() % c.bytes.size();
      c.bytes.resize(cut);
      c.what = "cut at " + std::to_string(cut);
      break;
    }
    case 2: {  // one byte overwritten, as the loader's tests do
      c.bytes = bytes();
      const size_t at = random() % c.bytes.size();
      const uint8_t value = static_cast<uint8_t>(pick(random, {0x00, 0x7f, 0xff}));
      c.bytes[at] = value;
      c.what = "byte " + std::to_string(at) + " set to " + std::to_string(value);
      break;
    }
    case 3: {  // a load step of a kind that the loader or a pipeline refuses
      if (m.load_steps.empty()) mkdeck::test::add_load_step(m, mkdeck::test::make_load_step(1, {{0, 1}}, {0}));
      const size_t step = random() % m.load_steps.size();
      const int32_t kind = pick(random, {-9, -1, -1, 4, 7});
      m.load_steps.edit()[step].kind = kind;
      mkdeck::test::size_arrays(m);
      c.bytes = bytes();
      c.what = "load step " + std::to_string(step + 1) + " of kind " + std::to_string(kind);
      break;
    }
    case 4: {  // rubber solids that are or are not a tail of the solids
      m.nRubb = pick(random, {-3, -1, 0, m.nSolid, m.nSolid + 1, m.nSolid + 7});
      c.bytes = bytes();
      c.what = "nRubb " + std::to_string(m.nRubb) + " of " + std::to_string(m.nSolid);
      break;
    }
    case 5: {  // a count that must not be negative
      const int32_t which = pick(random, {0, 1, 2, 3, 4});
      int32_t& count = which == 0   ? m.nNodes
                       : which == 1 ? m.nSolid
                       : which == 2 ? m.nLoadStep
                       : which == 3 ? m.nLink
                                    : m.nGroup;
      count = -1 - static_cast<int32_t>(random() % 5);
      c.bytes = bytes();
      c.what = "negative count " + std::to_string(which);
      break;
    }
    case 6:
      m.solver_type = pick(random, {-1, 2, 7});
      c.bytes = bytes();
      c.what = "solver_type " + std::to_string(m.solver_type);
      break;
    case 7:
      m.nKukan = 12;
      c.bytes = bytes();
      c.what = "nKukan 12";
      break;
    case 8:  // a count far beyond the file
      c.bytes = bytes();
      put_int32(c.bytes, 12 + 4 * (random() % 2), 2000000000);
      c.what = "huge count";
      break;
    case 9:
      c.bytes = bytes();
      c.bytes[random() % 6] = 'Z';
      c.what = "bad magic";
      break;
    case 10:
      c.missing = true;
      c.what = "missing file";
      break;
    case 11:  // trailing bytes
      c.bytes = bytes();
      c.bytes.insert(c.bytes.end(), {1, 2, 3});
      c.what = "trailing bytes";
      break;
    default:  // node indices out of range: converts, with warnings
      if (!m.solid_nodes.empty()) m.solid_nodes.edit()[0] = m.nNodes + 5;
      c.bytes = bytes();
      c.what = "node index out of range";
      break;
  }
  c.what += " (solver_type " + std::to_string(m.solver_type) + ", " + std::to_string(m.nSolid) + " solids)";
  return c;
}

TEST(BinpCheckAgreesWithMkdeck, VerdictAndMessagesCaseByCase) {
  std::mt19937 random(20240917);
  TempDir dir;
  const std::string model = dir.file("m.binp");
  int converted = 0, failed = 0;
  for (int i = 0; i < 300; ++i) {
    const Case c = make_case(random);
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.what);
    std::remove(model.c_str());
    std::remove(dir.file("out.inp").c_str());
    if (!c.missing) write_bytes(dir, "m.binp", c.bytes);

    const BinpRun check = binp({"check", model});
    const mkdeck::test::ProcessResult run =
        mkdeck::test::run_mkdeck_program({model, dir.file("out.inp"), dir.file("run.log")}, dir.path());
    const std::string log = mkdeck::test::read_file(dir.file("run.log"));
    const std::vector<std::string> messages = predicted_messages(check.out);

    ASSERT_TRUE(check.status == 0 || check.status == 1 || check.status == 2) << check.out;
    ASSERT_EQ(check.status == 2, run.exit_status != 0) << check.out << "\n--- log:\n" << log;
    if (check.status == 2) {
      ++failed;
      ASSERT_FALSE(messages.empty()) << check.out;
      std::string tail;
      for (const std::string& m : messages) tail += m + "\n";
      ASSERT_TRUE(ends_with(log, tail)) << check.out << "\n--- log:\n" << log;
    } else {
      ++converted;
      ASSERT_TRUE(messages.empty()) << check.out;
      ASSERT_TRUE(ends_with(log, "--- DATA CONVERTER COMPLETE ---\n\n\n")) << log;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(converted, 60);
  EXPECT_GT(failed, 120);
}

}  // namespace
}  // namespace mkdeck::binp::test

// The completion of a partial Model (model/completion.h): counts taken from
// what they size, flags that follow their block, zeros for what is left out,
// and the first field that does not hold what its count asks for.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/completion.h"
#include "model/header_check.h"
#include "model/layout.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"

namespace mkdeck {
namespace {

// A Model and what was given of it.
struct Partial {
  // The model being built; fields not given keep their defaults until complete_model fills them.
  Model m;
  // Records given fields by address, so the fields must not move after they are given.
  GivenFields given;
  // Marks a field as given and returns it, so a case can write p.give(field) = value in one step.
  template <class T>
  T& give(T& field) {
    given.fields.insert(&field);
    return field;
  }
  // For fixed-size C arrays, this records only how many values were given; the values themselves
  // are not set here.
  template <class T, size_t N>
  void give(T (&field)[N], int64_t values) {
    given.fields.insert(field);
    given.lengths[field] = values;
  }
};

// Marks load_steps, appends a default step and marks its kind as given; the reserve keeps
// addresses valid only while a Partial gets at most four steps.
LoadStep& add_step(Partial& p, int32_t kind) {
  std::vector<LoadStep>& steps = p.give(p.m.load_steps).edit();
  steps.reserve(4);  // the records stay where their fields were given
  steps.emplace_back();
  LoadStep& s = steps.back();
  p.give(s.kind) = kind;
  return s;
}

// Each case gives a few fields, completes the model with Fit::kStrict and checks the counts, array
// sizes and flags derived from them.
TEST(Completion, CountsFlagsAndZerosFollowWhatIsGiven) {
  const struct {
    const char* name;
    std::function<void(Partial&)> given;
    std::function<void(const Model&)> expect;
  } cases[] = {
      {"nothing given: the smallest file",
       [](Partial&) {},
       [](const Model& m) {
         EXPECT_TRUE(has_magic_prefix(m.magic, 8));
         // With nothing given, the model still gets a valid magic prefix and encodes as the
         // smallest file, 280 bytes.
         EXPECT_EQ(model_file_size(m), 280);
       }},
      {"element counts from their arrays, the rest of the element zeros",
       [](Partial& p) {
         // 12 coordinates at three per node give nNodes 4; 8 node indices at four per solid give
         // nSolid 2, and the other solid arrays get two zero rows.
         p.give(p.m.node_xyz) = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
         p.give(p.m.solid_nodes) = {0, 1, 2, 3, 1, 2, 3, 0};
       },
       [](const Model& m) {
         EXPECT_EQ(m.nNodes, 4);
         EXPECT_EQ(m.nSolid, 2);
         EXPECT_EQ(m.solid_prop07.size(), 2u);
         EXPECT_EQ(m.solid_code1[1], 0);
         EXPECT_EQ(m.nShell, 0);
         EXPECT_TRUE(m.shell_nodes.empty());
       }},
      {"a count given sizes the arrays left out",
       [](Partial& p) { p.give(p.m.nShell) = 2; },
       [](const Model& m) {
         // nShell 2 sizes shell_nodes to 6, three per shell, and each per-shell property array to
         // 2.
         EXPECT_EQ(m.shell_nodes.size(), 6u);
         EXPECT_EQ(m.shell_prop12.size(), 2u);
       }},
      {"a pressure step's one value does not count its items",
       [](Partial& p) {
         // In a kind-2 step, item_val1 holds one value whatever nItem is, so nItem stays 0;
         // point_a's two entries set nPoint 2, and point_b is sized to match.
         LoadStep& s = add_step(p, 2);
         p.give(s.item_val1) = {4.5f};
         p.give(s.point_a) = {0, 1};
       },
       [](const Model& m) {
         const LoadStep s = m.load_steps.at(0);
         EXPECT_EQ(m.nLoadStep, 1);
         EXPECT_EQ(s.nItem, 0);
         EXPECT_EQ(s.nPoint, 2);
         EXPECT_EQ(s.point_b.size(), 2u);
         EXPECT_EQ(s.item_val1.size(), 1u);
         EXPECT_TRUE(s.item_val2.empty());
       }},
      {"a directional force's magnitudes count its items",
       [](Partial& p) {
         // A kind-3 step uses item_val1 per item: two magnitudes give nItem 2 and an item_node of
         // 2, while item_val2 to item_val6 stay empty.
         LoadStep& s = add_step(p, 3);
         p.give(s.item_val1) = {1.5f, 2.5f};
       },
       [](const Model& m) {
         const LoadStep s = m.load_steps.at(0);
         EXPECT_EQ(s.nItem, 2);
         EXPECT_EQ(s.item_node.size(), 2u);
         EXPECT_TRUE(s.item_val6.empty());
       }},
      {"a force step holds six arrays of its items",
       [](Partial& p) {
         // Three item_node entries in a kind-0 step give nItem 3 and size all six value arrays to
         // 3.
         LoadStep& s = add_step(p, 0);
         p.give(s.item_node) = {4, 5, 6};
       },
       [](const Model& m) {
         const LoadStep s = m.load_steps.at(0);
         EXPECT_EQ(s.nItem, 3);
         EXPECT_EQ(s.item_val1.size(), 3u);
         EXPECT_EQ(s.item_val6.size(), 3u);
       }},
      {"slots count their pairs",
       [](Partial& p) { p.give(p.m.kukan_value, 3); },
       [](const Model& m) { EXPECT_EQ(m.nKukan, 3); }},
      {"a count that agrees keeps its negative value",
       [](Partial& p) {
         // nKukan is set but not given; since zero values agree with a negative count, it is not
         // replaced by 0.
         p.m.nKukan = -4;
         p.give(p.m.kukan_value, 0);
       },
       [](const Model& m) { EXPECT_EQ(m.nKukan, -4); }},
      {"anything of the body block turns body_flag on",
       [](Partial& p) { p.give(p.m.node_pairs) = {0, 1, 2, 3}; },
       [](const Model& m) {
         // Four node_pairs entries make two pairs, and giving them sets body_flag to 1.
         EXPECT_EQ(m.body_flag, 1);
         EXPECT_EQ(m.nNodePair, 2);
       }},
      {"an empty body block given turns it on",
       [](Partial& p) { p.given.blocks.insert("body_block"); },
       [](const Model& m) { EXPECT_EQ(m.body_flag, 1); }},
      {"body_flag given 0 keeps the block out",
       [](Partial& p) {
         // A given body_flag of 0 wins over the given node_pairs: they are dropped and nNodePair
         // stays 0.
         p.give(p.m.body_flag) = 0;
         p.give(p.m.node_pairs) = {0, 1};
       },
       [](const Model& m) {
         EXPECT_EQ(m.body_flag, 0);
         EXPECT_EQ(m.nNodePair, 0);
       }},
      {"truss tables count only with trusses",
       [](Partial& p) { p.give(p.m.truss_tables).edit().resize(2); },
       [](const Model& m) { EXPECT_EQ(m.nTrussTable, 0); }},
      {"with trusses they do",
       [](Partial& p) {
         // One truss code gives nTruss 1 and two truss nodes; only with a truss present do the two
         // tables count.
         p.give(p.m.truss_code) = {1101};
         p.give(p.m.truss_tables).edit().resize(2);
       },
       [](const Model& m) {
         EXPECT_EQ(m.nTruss, 1);
         EXPECT_EQ(m.truss_nodes.size(), 2u);
         EXPECT_EQ(m.nTrussTable, 2);
       }},
  };
  // Each case starts from a fresh Partial, so no given address carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Partial p;
    c.given(p);
    CompletionProblem problem;
    ASSERT_EQ(complete_model(p.m, p.given, Fit::kStrict, true, &problem), 1) << problem.field->name;
    c.expect(p.m);
    // A whole model encodes: every array holds what its count asks for.
    EXPECT_GT(model_file_size(p.m), 0);
  }
}

// Each case gives fields that cannot agree; complete_model returns -1 and describes the first
// field at fault.
TEST(Completion, NamesTheFirstFieldThatDoesNotHoldItsCount) {
  const struct {
    const char* name;
    std::function<void(Partial&)> given;
    CompletionProblem::Kind kind;
    const char* field;
    const char* count;  // nullptr: a fixed number
    // count_value is the count's value, values the number of entries given, and want the number
    // the count asks for.
    int64_t count_value, values, want;
    const char* other;  // kArraysDisagree
    const char* record;
    int64_t number;
  } cases[] = {
      {"a given count against its array",
       [](Partial& p) {
         // nNodes 2 wants 6 coordinates, but only 3 are given.
         p.give(p.m.nNodes) = 2;
         p.give(p.m.node_xyz) = {0, 0, 0};
       },
       CompletionProblem::kCountDisagrees, "node_xyz", "nNodes", 2, 3, 6, nullptr, nullptr, 0},
      {"two arrays of one count",
       [](Partial& p) {
         // solid_code1's three rows set nSolid 3, which wants 12 node indices against the 8 given;
         // the problem names solid_code1 as the other array.
         p.give(p.m.solid_code1) = {1, 2, 3};
         p.give(p.m.solid_nodes) = {0, 1, 2, 3, 1, 2, 3, 0};
       },
       CompletionProblem::kArraysDisagree, "solid_nodes", "nSolid", 3, 8, 12, "solid_code1", nullptr, 0},
      {"values that make no whole element",
       [](Partial& p) { p.give(p.m.solid_nodes) = {0, 1, 2}; },
       CompletionProblem::kNotWhole, "solid_nodes", nullptr, 0, 3, 0, nullptr, nullptr, 0},
      {"a count that says none against an array",
       [](Partial& p) {
         // A count of -1 wants no values, so a single shell_code1 entry disagrees (want 0).
         p.give(p.m.nShell) = -1;
         p.give(p.m.shell_code1) = {3};
       },
       CompletionProblem::kCountDisagrees, "shell_code1", "nShell", -1, 1, 0, nullptr, nullptr, 0},
      {"a fixed field",
       [](Partial& p) { p.give(p.m.cntrl_digits, 2); },
       CompletionProblem::kCountDisagrees, "cntrl_digits", nullptr, 0, 2, 3, nullptr, nullptr, 0},
      {"more pairs than slots",
       [](Partial& p) { p.give(p.m.kukan_value, 12); },
       CompletionProblem::kCountDisagrees, "kukan_value", "nKukan", 12, 12, 11, nullptr, nullptr, 0},
      {"a list against its count",
       [](Partial& p) {
         // The given nLoadStep of 2 disagrees with the one step in the list.
         p.give(p.m.nLoadStep) = 2;
         add_step(p, 0);
       },
       CompletionProblem::kCountDisagrees, "load_steps", "nLoadStep", 2, 1, 2, nullptr, nullptr, 0},
      {"inside the second record of a list",
       [](Partial& p) {
         // The second step, kind 2, holds one item_val1 value, so two disagree; the record is
         // named with its 1-based number, 2.
         add_step(p, 0);
         LoadStep& s = add_step(p, 2);
         p.give(s.item_val1) = {1.5f, 2.5f};
       },
       CompletionProblem::kCountDisagrees, "item_val1", nullptr, 0, 2, 1, nullptr, "load step", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Partial p;
    c.given(p);
    CompletionProblem problem;
    ASSERT_EQ(complete_model(p.m, p.given, Fit::kStrict, true, &problem), -1);
    EXPECT_EQ(problem.kind, c.kind);
    ASSERT_NE(problem.field, nullptr);
    EXPECT_STREQ(problem.field->name, c.field);
    // A kNotWhole problem has no count behind it, so count, count_value and want are not compared.
    if (c.kind != CompletionProblem::kNotWhole) {
      EXPECT_STREQ(problem.count, c.count);
      EXPECT_EQ(problem.count_value, c.count_value);
      EXPECT_EQ(problem.want, c.want);
    }
    EXPECT_EQ(problem.values, c.values);
    // Only the two-arrays case sets other, and its other array, solid_code1, has 3 rows.
    if (c.other != nullptr) {
      ASSERT_NE(problem.other, nullptr);
      EXPECT_STREQ(problem.other->name, c.other);
      EXPECT_EQ(problem.other_rows, 3);
    }
    EXPECT_STREQ(problem.record, c.record);
    EXPECT_EQ(problem.number, c.number);
  }
}

// Fit::kToCounts: the counts rule; arrays and lists are cut or padded with
// zeros to them, and those the file does not hold are emptied.
TEST(Completion, FittingToCountsCutsPadsAndEmpties) {
  // Every field counts as given, and the counts decide the sizes.
  Model m = test::sample_v1_model();
  m.nNodes = 5;                                 // 8 nodes held: cut
  m.nSolid = 4;                                 // 3 solids held: padded
  m.nShell = -1;                                // absent: emptied
  m.load_steps.edit()[0].kind = 2;              // six value arrays: one value left
  m.nLoadStep = 6;                              // a fresh step added
  GivenFields all;
  all.all = true;
  ASSERT_EQ(complete_model(m, all, Fit::kToCounts, true, nullptr), 1);
  // 5 nodes keep 15 coordinates, the first 15 of the original.
  EXPECT_EQ(m.node_xyz.size(), 15u);
  EXPECT_EQ(m.node_xyz[14], test::sample_v1_model().node_xyz[14]);
  // 4 solids want 16 node indices; the fourth solid is padded with zeros.
  EXPECT_EQ(m.solid_nodes.size(), 16u);
  EXPECT_EQ(m.solid_nodes[15], 0);
  EXPECT_TRUE(m.shell_nodes.empty() && m.shell_prop01.empty());
  // Switching step 0 to kind 2 leaves one value in item_val1 and empties the other value arrays.
  const LoadStep s = m.load_steps.at(0);
  EXPECT_EQ(s.item_val1.size(), 1u);
  EXPECT_TRUE(s.item_val2.empty());
  EXPECT_EQ(m.load_steps.size(), 6u);
  EXPECT_GT(model_file_size(m), 0);
}

// The header check reads the magic and the dialect word from bytes in hand.
TEST(HeaderCheck, DecidesByTheMagicAndTheDialectWord) {
  // Only the first kHeaderCheckBytes of a minimal file are kept, so the check cannot rely on
  // anything after the header.
  std::vector<uint8_t> header = test::model_file_bytes(test::minimal_model(1));
  header.resize(kHeaderCheckBytes);
  std::vector<uint8_t> bad = header;
  // Flipping one bit in byte 3 of the magic makes the file unrecognized.
  bad[3] ^= 1;
  std::vector<uint8_t> odd = header;
  odd[6] = 'x', odd[7] = '\x7f';  // the last two bytes of the magic are not examined
  std::vector<uint8_t> negative = header;
  // Setting the top byte of the dialect word makes it read as 0xff000001, a negative value that is
  // still reported as readable.
  negative[layout::kSolverTypeOffset + 3] = 0xff;
  const struct {
    std::vector<uint8_t> bytes;
    size_t n;
    HeaderCheck::Result result;
    int32_t solver_type;
  } cases[] = {
      {header, 0, HeaderCheck::kNotModelFile, 0},
      {header, 7, HeaderCheck::kNotModelFile, 0},
      {bad, 12, HeaderCheck::kNotModelFile, 0},
      {header, 8, HeaderCheck::kNoDialect, 0},
      {header, 11, HeaderCheck::kNoDialect, 0},
      {header, 12, HeaderCheck::kReadable, 1},
      {odd, 12, HeaderCheck::kReadable, 1},
      {negative, 12, HeaderCheck::kReadable, static_cast<int32_t>(0xff000001u)},
  };
  // Fewer than 8 bytes or a bad magic gives kNotModelFile, 8 to 11 bytes gives kNoDialect, and 12
  // bytes gives kReadable with the dialect word.
  for (const auto& c : cases) {
    const HeaderCheck check = check_header(c.bytes.data(), c.n);
    EXPECT_EQ(check.result, c.result) << c.n;
    EXPECT_EQ(check.solver_type, c.solver_type) << c.n;
  }
}

}  // namespace
}  // namespace mkdeck

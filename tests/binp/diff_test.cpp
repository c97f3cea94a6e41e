// binp diff: decks that agree, and models changed in one value whose decks
// differ in exactly that entity.

#include "tools/binp/diff.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "binp/binp_test_support.h"
#include "convert/face_index.h"
#include "convert/surface.h"
#include "support/exact_decimal.h"
#include "support/model_fixtures.h"
#include "support/random_model.h"
#include "support/test_support.h"
#include "tools/binp/binp.h"
#include "tools/box_model.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::Conversion;
using mkdeck::test::TempDir;
using mkdeck::test::convert_model;
using mkdeck::test::reference_exponent;
using mkdeck::test::reference_integer;
using mkdeck::test::reference_scaled;
using mkdeck::test::write_file;

std::string write_deck(const TempDir& dir, const std::string& name, const Model& m) {
  const Conversion run = convert_model(m);
  EXPECT_EQ(run.process.exit_status, 0) << run.log;
  write_file(dir.file(name), run.deck);
  return dir.file(name);
}

TEST(Diff, ADeckAgreesWithItself) {
  TempDir dir;
  const std::string v1 = write_deck(dir, "v1.inp", mkdeck::test::sample_v1_model());
  const std::string v2 = write_deck(dir, "v2.inp", mkdeck::test::sample_v2_model());
  for (const std::string& deck : {v1, v2}) {
    const BinpRun run = binp({"diff", deck, deck});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nthe decks agree\n"), std::string::npos);
  }
  // Two dialects: the dialect itself is a difference.
  const BinpRun both = binp({"diff", v1, v2});
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.out.find("the dialects differ"), std::string::npos);
}

// A real changed by a little: a difference as read, none within the tolerance.
TEST(Diff, Tolerances) {
  Model m = mkdeck::test::sample_v2_model();
  TempDir dir;
  const std::string a = write_deck(dir, "a.inp", m);
  m.node_xyz.edit()[4] = 20.0002f;  // node 2, y: 20 before
  const std::string b = write_deck(dir, "b.inp", m);
  const BinpRun exact = binp({"diff", a, b});
  EXPECT_EQ(exact.status, 1);
  // As printed: 2.00002003E+01.
  EXPECT_NE(exact.out.find("  node 2: y 20 -> 20.0002003\n"), std::string::npos) << exact.out;
  EXPECT_NE(exact.out.find(" (node 2, y)\n"), std::string::npos) << exact.out;
  EXPECT_EQ(binp({"diff", a, b, "--atol", "0.001"}).status, 0);
  EXPECT_EQ(binp({"diff", a, b, "--rtol", "1e-4"}).status, 0);
  EXPECT_EQ(binp({"diff", a, b, "--rtol", "1e-6"}).status, 1);
}

// The boundary faces whose three nodes a node list holds.
int selected_faces(const Model& m, const std::vector<int32_t>& nodes) {
  int32_t count = 0;
  std::vector<int32_t> owners, faces;
  EXPECT_EQ(extract_surface(m.nNodes, m.nSolid, m.solid_nodes.data(), nullptr, count, owners, faces), 1);
  int selected = 0;
  for (int32_t f = 0; f < count; ++f) {
    selected += face_in_node_list(static_cast<int32_t>(nodes.size()), nodes.data(), faces.data() + 3 * f);
  }
  return selected;
}

// A pressure step whose node list grows gains exactly the faces that the new
// nodes complete, listed as faces of that step.
TEST(Diff, PressFacesComparedAsASet) {
  Model m = mkdeck::test::sample_v2_model();
  TempDir dir;
  const std::string a = write_deck(dir, "a.inp", m);
  // Step 3 loads the side x = 12 (nodes 2, 5, 8, 11); add the top z = 34 of
  // the second brick (nodes 7, 8, 10, 11 with 8 and 11 already in).
  std::vector<LoadStep> steps(m.load_steps.begin(), m.load_steps.end());
  LoadStep& press = steps[2];
  std::vector<int32_t> nodes(press.item_node.begin(), press.item_node.end());
  const int before = selected_faces(m, nodes);
  nodes.push_back(7);
  nodes.push_back(10);
  const int gained = selected_faces(m, nodes) - before;
  ASSERT_GE(gained, 2);
  press.item_node = nodes;
  press.nItem = static_cast<int32_t>(nodes.size());
  m.load_steps = steps;
  const std::string b = write_deck(dir, "b.inp", m);

  DeckDiff diff;
  std::string error;
  DiffOptions options;
  ASSERT_EQ(diff_decks(a, b, options, diff, error), 1) << error;
  for (const FamilyDiff& f : diff.families) {
    if (f.name == "press") {
      EXPECT_EQ(f.added, gained);
      EXPECT_EQ(f.removed + f.changed, 0);
      ASSERT_EQ(f.listed.size(), static_cast<size_t>(gained));
      EXPECT_EQ(f.listed[0].entity.rfind("load step 3, PRESS face ", 0), 0u) << f.listed[0].entity;
      EXPECT_EQ(f.listed[0].change, Difference::Change::kAdded);
    } else if (f.name == "load_steps") {
      EXPECT_EQ(f.changed, 1);  // its item count
    } else {
      EXPECT_FALSE(f.differ()) << f.name;
    }
  }
}

TEST(Diff, MaxListed) {
  Model m = mkdeck::test::sample_v2_model();
  TempDir dir;
  const std::string a = write_deck(dir, "a.inp", m);
  for (float& x : m.node_xyz.edit()) x += 1.0f;
  const std::string b = write_deck(dir, "b.inp", m);
  const BinpRun run = binp({"diff", a, b, "--max", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("nodes (NODE): 12 changed\n  node 1: x 10 -> 11\n  node 1: y 20 -> 21\n  ...\n"),
            std::string::npos)
      << run.out;
}

// One value of a model changed so that its field prints differently, and the
// family and entity whose card shows it.
struct Change {
  std::string family;
  std::string entity;
};

// Picks a value printing differently from `old` in the field `render` makes.
float other_real32(std::mt19937& rng, float old, const std::function<std::string(double)>& render) {
  for (;;) {
    const float x = mkdeck::test::random_real32(rng);
    if (render(x) != render(old)) return x;
  }
}

int32_t other_int(std::mt19937& rng, int32_t old, int width) {
  for (;;) {
    const int32_t v = std::uniform_int_distribution<int32_t>(-99, 999)(rng);
    if (reference_integer(width, v) != reference_integer(width, old)) return v;
  }
}

std::function<std::string(double)> scaled(int w, int d) {
  return [w, d](double x) { return reference_scaled(w, d, x); };
}
std::function<std::string(double)> exponent(int w, int d) {
  return [w, d](double x) { return reference_exponent(w, d, x); };
}

// Changes one value of `m`; nullopt when the model has no value of the kind
// drawn.
std::optional<Change> change_one(std::mt19937& rng, Model& m) {
  const bool v2 = m.solver_type == 1;
  auto pick = [&](int32_t n) { return static_cast<size_t>(std::uniform_int_distribution<int32_t>(0, n - 1)(rng)); };
  switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0: {  // a coordinate
      if (m.nNodes <= 0) return std::nullopt;
      const size_t k = pick(3 * m.nNodes);
      m.node_xyz.edit()[k] = other_real32(rng, m.node_xyz[k], scaled(15, 8));
      return Change{"nodes", "node " + std::to_string(k / 3 + 1)};
    }
    case 1: {  // a solid's property printed on its PROPT card
      if (m.nSolid <= 0) return std::nullopt;
      const size_t s = pick(m.nSolid);
      const size_t ordinary = static_cast<size_t>(v2 ? m.nSolid - m.nRubb : m.nSolid);
      m.solid_prop04.edit()[s] = other_real32(rng, m.solid_prop04[s], scaled(10, 3));
      if (s < ordinary) return Change{"solid_propt", "solid PROPT " + std::to_string(s + 1)};
      return Change{"rubber_propt", "rubber PROPT " + std::to_string(s - ordinary + 1)};
    }
    case 2: {  // a code digit
      if (m.nSolid <= 0) return std::nullopt;
      const size_t s = pick(m.nSolid);
      const size_t ordinary = static_cast<size_t>(v2 ? m.nSolid - m.nRubb : m.nSolid);
      m.solid_code1.edit()[s] = other_int(rng, m.solid_code1[s], 1);
      if (s < ordinary) return Change{"solid_propt", "solid PROPT " + std::to_string(s + 1)};
      return Change{"rubber_propt", "rubber PROPT " + std::to_string(s - ordinary + 1)};
    }
    case 3: {  // a shell's parameter
      if (m.nShell <= 0) return std::nullopt;
      const size_t s = pick(m.nShell);
      m.shell_param.edit()[s] = other_real32(rng, m.shell_param[s], exponent(10, 3));
      return Change{"shells", "shell " + std::to_string(s + 1)};
    }
    case 4:  // a control value
      m.cntr3_i7 = other_int(rng, m.cntr3_i7, 5);
      return Change{"cntr3", "CNTR3"};
    case 5: {  // a value of a force item
      std::vector<LoadStep> steps(m.load_steps.begin(), m.load_steps.end());
      for (size_t s = 0; s < steps.size(); ++s) {
        LoadStep& step = steps[s];
        if (step.kind != 0 || step.nItem <= 0) continue;
        const size_t item = pick(step.nItem);
        step.item_val5.edit()[item] = other_real32(rng, step.item_val5[item], exponent(15, 8));
        m.load_steps = steps;
        return Change{"force", "load step " + std::to_string(s + 1) + ", FORCE item " + std::to_string(item + 1)};
      }
      return std::nullopt;
    }
    case 6: {  // a link's dof: the code of each of its PLNK cards
      std::vector<Link> links(m.links.begin(), m.links.end());
      for (size_t l = 0; l < links.size(); ++l) {
        if (links[l].nNode != 1) continue;  // one PLNK card, one entity
        auto code = [](const Link& link) {
          uint32_t c = 0;
          for (int32_t f : link.dof) c = c * 10u + static_cast<uint32_t>(f);
          return mkdeck::test::reference_zero_filled(6, 6, static_cast<int32_t>(c));
        };
        const std::string old = code(links[l]);
        links[l].dof[2] = links[l].dof[2] == 1 ? 0 : 1;
        if (code(links[l]) == old) return std::nullopt;  // does not fit either way
        m.links = links;
        return Change{"plnk", "link " + std::to_string(l + 1) + ", PLNK node 1"};
      }
      return std::nullopt;
    }
    default: {  // a group's velocity (V2) or a body pair (V1)
      if (v2) {
        if (m.nGroup <= 0) return std::nullopt;
        std::vector<ElementGroup> groups(m.groups.begin(), m.groups.end());
        const size_t g = pick(m.nGroup);
        groups[g].vel[1] = other_real32(rng, groups[g].vel[1], exponent(15, 8));
        m.groups = groups;
        return Change{"vel", "element group " + std::to_string(g + 1)};
      }
      if (m.body_flag == 0 || m.nBody <= 0 || m.nBodyPair <= 0) return std::nullopt;
      const size_t p = pick(m.nBodyPair);
      m.body_pairs.edit()[2 * p] = other_int(rng, m.body_pairs[2 * p], 5);
      return Change{"cbody", "body pair " + std::to_string(p + 1)};
    }
  }
}

class OneValueChanged : public ::testing::TestWithParam<int32_t> {};

TEST_P(OneValueChanged, DiffNamesExactlyThatEntity) {
  const int32_t solver_type = GetParam();
  TempDir dir;
  int checked = 0;
  for (uint32_t seed = 1; checked < 120; ++seed) {
    ASSERT_LT(seed, 2000u);
    std::mt19937 rng(seed * 7 + static_cast<uint32_t>(solver_type));
    Model m = mkdeck::test::random_model(rng, solver_type);
    const std::string a = write_deck(dir, "a.inp", m);
    const std::optional<Change> change = change_one(rng, m);
    if (!change) continue;
    const std::string b = write_deck(dir, "b.inp", m);
    DeckDiff diff;
    std::string error;
    DiffOptions options;
    ASSERT_EQ(diff_decks(a, b, options, diff, error), 1) << error;
    ASSERT_TRUE(diff.differ()) << "seed " << seed;
    for (const FamilyDiff& f : diff.families) {
      if (f.name != change->family) {
        ASSERT_FALSE(f.differ()) << "seed " << seed << ": " << f.name << " differs, " << change->family << " changed";
        continue;
      }
      ASSERT_EQ(f.changed, 1) << "seed " << seed << " " << f.name;
      ASSERT_EQ(f.added + f.removed, 0) << "seed " << seed;
      ASSERT_FALSE(f.listed.empty());
      for (const Difference& d : f.listed) {
        ASSERT_EQ(d.entity.rfind(change->entity, 0), 0u) << "seed " << seed << ": " << d.entity << ", wanted "
                                                          << change->entity;
      }
    }
    ++checked;
  }
}

INSTANTIATE_TEST_SUITE_P(BothDialects, OneValueChanged, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "V1" : "V2"; });

// One stream named twice, by whatever names, can be read only once: refused
// before anything is read (a FIFO without a writer would hold the reading
// forever). A file named twice is read twice.
TEST(Diff, OneStreamNamedTwice) {
  TempDir dir;
  const std::string deck = write_deck(dir, "a.inp", mkdeck::test::sample_v2_model());
  const std::string binp_program_path = BINP_BINARY;
  std::string out;
  EXPECT_EQ(run_command("cat " + deck + " | " + binp_program_path + " diff /dev/stdin /proc/self/fd/0 2>&1", out), 2);
  EXPECT_EQ(out,
            "binp: /dev/stdin and /proc/self/fd/0 are one stream, which can be read only once: it cannot be compared "
            "with itself\n");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(run_command("timeout 20 " + binp_program_path + " diff " + dir.file("fifo") + " " + dir.file("fifo") +
                            " 2>&1",
                        out),
            2);
  EXPECT_NE(out.find("are one stream"), std::string::npos) << out;
  ASSERT_EQ(::symlink(deck.c_str(), dir.file("b.inp").c_str()), 0);
  EXPECT_EQ(binp({"diff", deck, dir.file("b.inp")}).status, 0);
}

// A thread the system will not start is one the comparison goes without: in
// a child whose threads cannot have their stacks, the decks are read on the
// calling thread, with the same result.
TEST(Diff, ThreadsTheSystemWillNotStart) {
  Model m = mkdeck::test::sample_v2_model();
  TempDir dir;
  const std::string a = write_deck(dir, "a.inp", m);
  m.node_xyz.edit()[4] = 20.5f;
  const std::string b = write_deck(dir, "b.inp", m);
  const BinpRun normal = binp({"diff", a, b, "--max", "3"});
  ASSERT_EQ(normal.status, 1) << normal.err;
  const mkdeck::test::ChildRun child = mkdeck::test::in_child([&] {
    // Every new thread's stack the size of the address space: none starts.
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0 || pthread_attr_setstacksize(&attr, size_t{1} << 46) != 0 ||
        pthread_setattr_default_np(&attr) != 0) {
      return 3;
    }
    try {
      std::thread([] {}).join();
      return 4;  // threads start all the same: nothing to see
    } catch (const std::system_error&) {
    }
    const BinpRun run = binp({"diff", a, b, "--max", "3"});
    return run.status == normal.status && run.out == normal.out && run.err == normal.err ? 0 : 1;
  });
  if (child.status == 4) GTEST_SKIP() << "threads of any stack size start here";
  EXPECT_EQ(child.status, 0);
}

// --max lists the differences as they are found, whatever their number: the
// memory of a run that lists 200 000 of them is that of one that lists 10.
TEST(Diff, ListingTakesNoMemory) {
  if (!mkdeck::test::kMemoryMeasured) GTEST_SKIP() << "peak memory is not the program's own under a sanitizer";
  Model m;
  ASSERT_EQ(make_box_model(40, 1, m), 1);  // 68921 nodes
  TempDir dir;
  const std::string a = write_deck(dir, "a.inp", m);
  for (float& x : m.node_xyz.edit()) x += 0.5f;
  const std::string b = write_deck(dir, "b.inp", m);
  auto growth = [&](const std::string& max, const std::string& out) {
    return mkdeck::test::in_child([&] {
      std::ofstream file(out);
      std::ostringstream err;
      return run_binp({"diff", a, b, "--max", max}, file, err);
    });
  };
  const mkdeck::test::ChildRun ten = growth("10", dir.file("ten.txt"));
  const mkdeck::test::ChildRun all = growth("100000000", dir.file("all.txt"));
  ASSERT_EQ(ten.status, 1);
  ASSERT_EQ(all.status, 1);
  std::ifstream listed(dir.file("all.txt"));
  int64_t lines = 0;
  for (std::string line; std::getline(listed, line);) lines += line.rfind("  node ", 0) == 0;
  EXPECT_EQ(lines, 3 * int64_t{68921});
  ASSERT_GE(ten.growth_kb, 0);
  EXPECT_LT(all.growth_kb, ten.growth_kb + 8 * 1024) << "listing all: " << all.growth_kb << " kB, ten: "
                                                     << ten.growth_kb << " kB";
}

// Asked on the calling thread whether to go on, and told to stop, the
// comparison stops at once and says so.
TEST(Diff, StopsWhenTold) {
  Model m;
  ASSERT_EQ(make_box_model(40, 1, m), 1);
  TempDir dir;
  const std::string a = write_deck(dir, "a.inp", m);
  DiffOptions options;
  const std::thread::id caller = std::this_thread::get_id();
  int asked = 0;
  bool elsewhere = false;
  options.keep_going = [&] {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    ++asked;
    return false;
  };
  DeckDiff diff;
  DiffFailure error;
  const int result = diff_decks(a, a, options, diff, error);
  // It asks once 50 ms have passed.
  if (asked == 0) GTEST_SKIP() << "the decks were compared before the first asking";
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(error.stopped);
  EXPECT_EQ(error.text, "stopped");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(elsewhere);
}

// Fields the solver reads otherwise than their text suggests are warned of,
// the deck, line and columns named, and compared as the solver reads them.
TEST(Diff, FieldsReadOtherwiseThanWrittenAreWarned) {
  TempDir dir;
  const std::string a = write_deck(dir, "a.inp", mkdeck::test::sample_v2_model());
  std::string text = mkdeck::test::read_file(a);
  const size_t node2 = text.find("NODE          2");
  ASSERT_NE(node2, std::string::npos);
  text.replace(node2 + 15, 15, "1E5            ");
  write_file(dir.file("b.inp"), text);
  const BinpRun run = binp({"diff", a, dir.file("b.inp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "binp: warning: " + dir.file("b.inp") +
                         ": line 4, columns 16-30: NODE card, field x: the solver reads \"1E5            \" as 0.001: "
                         "no decimal point, so 1PE15.8 implies 8 decimals\n");
  EXPECT_NE(run.out.find("\n  node 2: x 11 -> 0.001\n"), std::string::npos) << run.out;
}

// A deck that cannot be read: exit 2 and the deck named.
TEST(Diff, UnreadableDeck) {
  TempDir dir;
  const std::string good = write_deck(dir, "good.inp", mkdeck::test::sample_v1_model());
  write_file(dir.file("bad.inp"), "TITLE nothing\r\n");
  const BinpRun run = binp({"diff", good, dir.file("bad.inp")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(dir.file("bad.inp") + ": line 1, columns 6-13: TITLE card, field text"), std::string::npos)
      << run.err;
  EXPECT_EQ(binp({"diff", dir.file("nothing.inp"), good}).status, 2);
}

}  // namespace
}  // namespace mkdeck::binp::test

// binp dump and binp build: JSON that reads back into the same file, byte for
// byte, and model files written by hand.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "model/loader.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "tools/box_model.h"
#include "tools/binp/binp.h"
#include "tools/binp/json_model.h"
#include "tools/binp/text.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::model_file_bytes;
using mkdeck::test::read_file;
using mkdeck::test::TempDir;
using mkdeck::test::write_file;

// dump FILE, then build the JSON; returns the bytes built ("" on a failure,
// with the test failed).
std::string round_trip(const TempDir& dir, const std::string& path) {
  // The dump runs as a separate binp process and its stdout is saved to a file, because build is
  // handed the JSON as a path; the two calls exercise both subcommands end to end, exit codes
  // included.
  const BinpRun dump = binp({"dump", path});
  EXPECT_EQ(dump.status, 0) << dump.err;
  write_file(dir.file("dump.json"), dump.out);
  // Both steps write to the fixed names dump.json and built.binp in dir, so each call overwrites
  // the files of the one before it, and callers compare the result before the next call.
  const BinpRun build = binp({"build", dir.file("dump.json"), dir.file("built.binp")});
  EXPECT_EQ(build.status, 0) << build.err;
  // The empty string stands for failure: it can never equal the nonempty bytes of a model file, so
  // the caller's comparison fails too instead of reading a stale built.binp.
  return build.status == 0 ? read_file(dir.file("built.binp")) : "";
}

// Each model is written, dumped and rebuilt in turn: the two samples, a bare minimal model, and a
// minimal model whose magic carries unusual bytes.
TEST(BinpDumpBuild, RoundTripReproducesTheFileByteForByte) {
  TempDir dir;
  Model odd_magic = mkdeck::test::minimal_model(1);
  // Byte-for-byte equality below then holds only if the dump carries these two bytes of magic as
  // they are and build writes them back unchanged.
  std::memcpy(odd_magic.magic + 6, "\xff\x01", 2);  // the two bytes nobody examines
  for (const Model& m : {mkdeck::test::sample_v1_model(), mkdeck::test::sample_v2_model(),
                         mkdeck::test::minimal_model(0), odd_magic}) {
    // Every model goes to the same path, so the original is read again after each write, before
    // round_trip replaces the JSON and the built file.
    const std::string path = write_model(dir, "model.binp", m);
    const std::string original = read_file(path);
    EXPECT_EQ(round_trip(dir, path), original);
    // An empty stderr means no note for any of these files, unlike the file with a trailing byte
    // further down.
    EXPECT_EQ(binp({"dump", path}).err, "");
  }
}

TEST(BinpDumpBuild, DumpIsJsonWithOneObjectPerBlock) {
  TempDir dir;
  const std::string path = write_model(dir, "v2.binp", mkdeck::test::sample_v2_model());
  // ordered_json keeps keys in the order they appear in the text, so the comparison below checks
  // the order in which the dump writes its blocks, not only that they are there.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(binp({"dump", path}).out);
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  // truss_tables and body_block both appear; build accepts them only when nTruss > 0 and body_flag
  // is not 0, as the error cases below show.
  EXPECT_EQ(keys, (std::vector<std::string>{"header", "element_block", "control_block", "property_block",
                                            "truss_tables", "step_block", "body_block"}));
  EXPECT_EQ(doc["header"]["nSolid"], 12);
  // The model holds solid_nodes flat, four per solid; the dump groups them into one row of four
  // per solid, so 12 solids give 12 rows.
  EXPECT_EQ(doc["element_block"]["solid_nodes"].size(), 12u);
  EXPECT_EQ(doc["element_block"]["solid_nodes"][0].size(), 4u);
  EXPECT_EQ(doc["truss_tables"]["tables"][1]["table_points"].size(), 3u);
  // Fields of a load step depend on its kind: this pressure step (kind 2) has one value in
  // item_val1 and no item_val2, while step 4 has a dir field, which build refuses on a kind 0
  // step.
  const auto& press = doc["step_block"]["load_steps"][2];
  EXPECT_EQ(press["kind"], 2);
  EXPECT_EQ(press["item_val1"], nlohmann::ordered_json::parse("[4.5]"));
  EXPECT_FALSE(press.contains("item_val2"));
  EXPECT_TRUE(doc["step_block"]["load_steps"][3].contains("dir"));
  EXPECT_EQ(doc["body_block"]["bodies"][1]["body_faces"].size(), 2u);
}

// Text forms of reals: shortest where exact, the special values as strings.
TEST(BinpDumpBuild, RealsHaveTextsThatReadBackExactly) {
  const struct {
    float value;
    const char* text;
  } floats[] = {
      {0.1f, "0.1"},
      {1.0f, "1"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "\"Infinity\""},
      {-std::numeric_limits<float>::infinity(), "\"-Infinity\""},
      {std::bit_cast<float>(0x7fc00000u), "\"NaN\""},
      {std::bit_cast<float>(0xffc00000u), "\"NaN(0xffc00000)\""},
      {std::bit_cast<float>(0x7f800001u), "\"NaN(0x7f800001)\""},
  };
  // Finite values print as the shortest decimal that reads back to the same float, so 0.1f gives
  // "0.1"; zero keeps its sign; values JSON has no number for are quoted strings, and only one NaN
  // pattern prints bare, the others carrying their bits in hex.
  for (const auto& c : floats) EXPECT_EQ(json_real(c.value), c.text);
  // json_real also takes a double, for which the shortest text is judged at double width: 0.1 is
  // again "0.1".
  EXPECT_EQ(json_real(0.1), "0.1");
  EXPECT_EQ(json_real(-0.0), "-0.0");
  EXPECT_EQ(json_real(std::bit_cast<double>(0x7ff8000000000000ull)), "\"NaN\"");
  EXPECT_EQ(json_real(std::bit_cast<double>(0x7ff0000000000001ull)), "\"NaN(0x7ff0000000000001)\"");
  // The smallest double denormal reads back from "5e-324", so no longer digits are written.
  EXPECT_EQ(json_real(5e-324), "5e-324");
}

// Random bit patterns in real32 and real64 fields, special values included,
// survive dump and build bit for bit.
TEST(BinpDumpBuild, EveryBitPatternOfARealRoundTrips) {
  // A fixed seed makes a failing pattern reproducible; each 64-bit draw is cut to 32 bits for a
  // float.
  std::mt19937_64 random(20240611);
  Model m = mkdeck::test::minimal_model(1);
  // nNodes and node_xyz are set together because build checks the array against the count: 4000
  // nodes take 12000 values.
  m.nNodes = 4000;
  m.node_xyz.resize(3 * 4000);
  for (float& v : m.node_xyz.edit()) v = std::bit_cast<float>(static_cast<uint32_t>(random()));
  const uint32_t specials32[] = {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7f800000u, 0xff800000u,
                                 0x80000000u, 0x00000001u, 0x7f7fffffu, 0x00800000u, 0x3dcccccdu};
  // The fixed patterns overwrite the first ten coordinates, so they are tested whatever the
  // generator draws.
  for (size_t i = 0; i < std::size(specials32); ++i) m.node_xyz.edit()[i] = std::bit_cast<float>(specials32[i]);
  std::vector<mkdeck::test::Point> points;
  for (int i = 0; i < 2000; ++i) {
    // Random pairs of doubles become the points of a load step, so real64 fields get the same
    // treatment as the real32 coordinates.
    points.emplace_back(std::bit_cast<double>(random()), std::bit_cast<double>(random()));
  }
  // Two fixed pairs of patterns are appended after the random ones.
  points.emplace_back(std::bit_cast<double>(0x7ff8000000000000ull), std::bit_cast<double>(0xfff0000000000000ull));
  points.emplace_back(std::bit_cast<double>(0x8000000000000000ull), std::bit_cast<double>(0x0000000000000001ull));
  mkdeck::test::add_load_step(m, mkdeck::test::make_load_step(1, points, {}));
  // One control field of each width also gets a fixed bit pattern.
  m.cntrl_e = std::bit_cast<double>(0x7ff4000000000abcull);
  m.cntr2_r = std::bit_cast<float>(0xff812345u);

  TempDir dir;
  const std::string path = write_model(dir, "random.binp", m);
  // Equality of the whole file proves every bit of every real survived the text form.
  EXPECT_EQ(round_trip(dir, path), read_file(path));
}

// A model written by hand: counts and unneeded arrays left out.
TEST(BinpDumpBuild, BuildFillsInCountsAndZerosThatAreLeftOut) {
  // Only solver_type, the node and solid rows and one pressure step are given; every count and
  // every other array is left for build to fill in.
  TempDir dir;
  write_file(dir.file("hand.json"), R"({
    "header": {"solver_type": 1},
    "element_block": {
      "node_xyz": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]],
      "solid_nodes": [[0, 1, 2, 3]]
    },
    "step_block": {
      "load_steps": [{"kind": 2, "point_a": [0, 1], "point_b": [0, 2], "item_node": [0, 1, 2],
                      "item_val1": [4.5]}]
    }
  })");
  const BinpRun run = binp({"build", dir.file("hand.json"), dir.file("hand.binp")});
  ASSERT_EQ(run.status, 0) << run.err;

  // The same model built in memory: counts set by hand, size_arrays zero-filling the rest, then
  // serialized by model_file_bytes for a byte comparison.
  Model expected = mkdeck::test::minimal_model(1);
  expected.nNodes = 4;
  expected.node_xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  expected.nSolid = 1;
  expected.solid_nodes = {0, 1, 2, 3};
  mkdeck::test::size_arrays(expected);
  // point_a and point_b hold the first and second coordinates of each point: [0, 1] and [0, 2]
  // become the points (0, 0) and (1, 2).
  LoadStep press = mkdeck::test::make_load_step(2, {{0.0, 0.0}, {1.0, 2.0}}, {0, 1, 2});
  press.item_val1.edit()[0] = 4.5f;
  mkdeck::test::add_load_step(expected, std::move(press));
  const std::vector<uint8_t> bytes = model_file_bytes(expected);
  EXPECT_EQ(read_file(dir.file("hand.binp")), std::string(bytes.begin(), bytes.end()));

  // init_model comes before load_model, and both models are released at the end.
  Model loaded;
  init_model(loaded);
  ASSERT_EQ(load_model(dir.file("hand.binp").c_str(), loaded), 1);
  Model built;
  std::string error;
  // read_model_json turns the JSON straight into a Model, so this checks the reader against the
  // loader's reading of the file build wrote.
  ASSERT_EQ(read_model_json(read_file(dir.file("hand.json")), built, error), 1) << error;
  EXPECT_TRUE(mkdeck::test::same_model(loaded, built));  // as the loader holds it
  release_model(loaded);
  release_model(built);
}

// Each bad document must fail with status 2 and a message naming the JSON path and the place
// within the document.
TEST(BinpDumpBuild, BuildNamesWhatIsWrongWithTheJson) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"header": {"nNode": 3}})", "header: unknown field \"nNode\""},
      {R"({"header": {"nNodes": 2}, "element_block": {"node_xyz": [[0, 0, 0]]}})",
       "element_block.node_xyz: holds 3 values, nNodes 2 asks for 6"},
      {R"({"element_block": {"solid_nodes": [[0, 1, 2]]}})", "element_block.solid_nodes[0]: expected 4 values"},
      {R"({"header": {"nRubb": 1.5}})", "header.nRubb: expected an integer"},
      {R"({"header": {"nRubb": 2147483648}})", "header.nRubb: does not fit an int32"},
      {R"({"control_block": {"cntr2_r": "nan"}})",
       "control_block.cntr2_r: expected a number, \"NaN\", \"NaN(0x...)\" with 8 hex digits, \"Infinity\" or "
       "\"-Infinity\""},
      {R"({"control_block": {"cntr2_r": 1e39}})", "control_block.cntr2_r: is outside the real32 range"},
      {R"({"control_block": {"cntrl_digits": [1, 2]}})",
       "control_block.cntrl_digits: holds 2 values, the field takes 3"},
      {R"({"truss_tables": {"tables": [{"table_points": [[0, 1]]}]}})",
       "truss_tables.tables: truss tables are in the file only when nTruss > 0"},
      {R"({"step_block": {"body_flag": 0}, "body_block": {"nBody": 0}})",
       "body_block: is in the file only when body_flag is not 0"},
      {R"({"step_block": {"nLoadStep": 2, "load_steps": [{}]}})",
       "step_block.load_steps: holds 1 records, nLoadStep 2 asks for 2"},
      {R"({"step_block": {"load_steps": [{"kind": 0, "dir": [1, 2]}]}})",
       "step_block.load_steps[0]: unknown field \"dir\""},
      {R"({"step_block": {"load_steps": [{"kind": 2, "item_val1": [1.5, 2.5]}]}})",
       "step_block.load_steps[0].item_val1: holds 2 values, a pressure step takes 1"},
      {R"({"header": [1]})", "header: expected an object"},
      {R"([1])", "the document: expected an object"},
      {R"({"element_block": {"node_xyz": [[0, 0]]}})", "element_block.node_xyz[0]: expected 3 values"},
      {R"({"element_block": {"solid_nodes": [[0, 1, 2, 3, 4]]}})", "element_block.solid_nodes[0]: expected 4 values"},
      {R"({"element_block": {"solid_nodes": [0, 1, 2]}})",
       "element_block.solid_nodes: holds 3 values, not a multiple of 4"},
      {R"({"element_block": {"solid_code1": [[1]]}})", "element_block.solid_code1[0]: expected an integer"},
      {R"({"element_block": {"node_xyz": [[0, 0, [1]]]}})", "element_block.node_xyz[0][2]: expected a number"},
      {R"({"element_block": {"node_xyz": 5}})", "element_block.node_xyz: expected an array"},
      {R"({"header": {"nShell": 0}, "element_block": {"shell_code1": [1, 2]}})",
       "element_block.shell_code1: holds 2 values, nShell 0 asks for 0"},
      {R"({"step_block": {"load_steps": [{"kind": 2, "item_node": [0, 1], "item_val2": [1, 2]}]}})",
       "step_block.load_steps[0]: unknown field \"item_val2\""},
      {R"({"step_block": {"load_steps": [5]}})", "step_block.load_steps[0]: expected an object"},
      {R"({"step_block": {"kukan_value": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]}})",
       "step_block.kukan_value: holds 12 values, nKukan 12 asks for 11"},
      {R"({"magic": "EXE100"})", "model: unknown field \"magic\""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir.file("bad.json"), c.json);
    const BinpRun run = binp({"build", dir.file("bad.json"), dir.file("bad.binp")});
    EXPECT_EQ(run.status, 2) << c.json;
    EXPECT_EQ(run.err, "binp: " + dir.file("bad.json") + ": " + c.error + "\n");
    // A refused build leaves no output file behind, not even a partial one.
    EXPECT_FALSE(mkdeck::test::file_exists(dir.file("bad.binp"))) << c.json;
  }

  // Truncated JSON fails in the parser itself, so only the words "parse error" are checked, not
  // the library's full text.
  write_file(dir.file("broken.json"), "{\"header\": ");
  const BinpRun run = binp({"build", dir.file("broken.json"), dir.file("bad.binp")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("parse error"), std::string::npos) << run.err;
}

// A key given twice is an error at any depth, also inside a field that is
// unknown anyway and when one of the two values is null.
TEST(BinpDumpBuild, DuplicateKeysAreErrorsAtAnyDepth) {
  // Duplicates are found even under unknown fields such as extra, whose values are otherwise
  // skipped, and the path names array indexes, as in model.extra[1].b[0].
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"header": {}, "header": {}})", "model: duplicate field \"header\""},
      {R"({"header": {"nNodes": 1, "nNodes": 1}})", "header: duplicate field \"nNodes\""},
      {R"({"header": {"solver_type": null, "solver_type": 1}})", "header: duplicate field \"solver_type\""},
      {R"({"step_block": {"load_steps": [{}, {"kind": 0, "kind": 1}]}})",
       "step_block.load_steps[1]: duplicate field \"kind\""},
      {R"({"body_block": {"bodies": [{"body_faces": [], "body_faces": []}]}})",
       "body_block.bodies[0]: duplicate field \"body_faces\""},
      {R"({"header": {"nNode": 1, "nNode": 2}})", "header: duplicate field \"nNode\""},
      {R"({"header": {"extra": {"a": 1, "a": 2}}})", "header.extra: duplicate field \"a\""},
      {R"({"extra": [{"a": 1}, {"b": [{"c": 1, "c": 2}]}]})", "model.extra[1].b[0]: duplicate field \"c\""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir.file("dup.json"), c.json);
    const BinpRun run = binp({"build", dir.file("dup.json"), dir.file("dup.binp")});
    EXPECT_EQ(run.status, 2) << c.json;
    EXPECT_EQ(run.err, "binp: " + dir.file("dup.json") + ": " + c.error + "\n");
    EXPECT_FALSE(mkdeck::test::file_exists(dir.file("dup.binp"))) << c.json;
  }
}

// A record given as null is a record of zeros; a block given as null is left
// out.
TEST(BinpDumpBuild, NullRecordsAndBlocksAreZeros) {
  TempDir dir;
  // The null header yields the same bytes as minimal_model(0); the null load step becomes a kind 0
  // step with no points or items; a null link and an empty one both become links with six zero dof
  // values.
  write_file(dir.file("null.json"), R"({"header": null, "step_block": {"load_steps": [null], "links": [null, {}]}})");
  ASSERT_EQ(binp({"build", dir.file("null.json"), dir.file("null.binp")}).status, 0);
  Model expected = mkdeck::test::minimal_model(0);
  mkdeck::test::add_load_step(expected, mkdeck::test::make_load_step(0, {}, {}));
  mkdeck::test::add_link(expected, mkdeck::test::make_link({}, {0, 0, 0, 0, 0, 0}));
  mkdeck::test::add_link(expected, mkdeck::test::make_link({}, {0, 0, 0, 0, 0, 0}));
  const std::vector<uint8_t> bytes = model_file_bytes(expected);
  EXPECT_EQ(read_file(dir.file("null.binp")), std::string(bytes.begin(), bytes.end()));
}

// Runs `body` in a child process; the growth of the child's peak resident
// memory in kB, or -1 when `body` answered false or the child failed.
long child_peak_growth_kb(const std::function<bool()>& body) {
  // The pipe carries a single long from child to parent: the measured growth, or -1.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Measuring in a fresh child keeps the parent's earlier peak out of the figure, since ru_maxrss
  // is a high-water mark that never falls.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const bool ok = body();
    getrusage(RUSAGE_SELF, &after);
    // On Linux ru_maxrss is in kilobytes, so the difference is the body's growth in kB.
    long growth = ok ? after.ru_maxrss - before.ru_maxrss : -1;
    // _exit skips atexit handlers and stream flushing inherited from the test process, so the
    // child does nothing after the body but report.
    if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  long growth = -1;
  // If the child dies before writing, the read comes up short and the growth stays -1.
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a child that exited with status 0 counts; a failed write to the pipe exits 2 and gives
  // -1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the memory bounds are not checked, since its allocator adds storage of its
// own.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// build holds the model it writes, and little else: not the JSON text, not a
// document tree of it, not a second copy of the file image.
TEST(BinpDumpBuild, BuildTakesAtMostTwiceTheFileItWrites) {
  TempDir dir;
  Model box;
  ASSERT_EQ(make_box_model(30, 1, box), 1);
  const std::string path = write_model(dir, "box.binp", box);
  // File size in whole kB, rounded down.
  const long file_kb = static_cast<long>(read_file(path).size() / 1024);
  {
    // The scope closes the ofstream, flushing the JSON before build reads it.
    std::ofstream json(dir.file("box.json"));
    ASSERT_EQ(run_dump(path, json, std::cerr), 0);
  }
  // Only the build runs in the child, so building the box and dumping it stay out of the measured
  // growth.
  const long growth = child_peak_growth_kb([&] {
    std::ostringstream out, err;
    return run_build(dir.file("box.json"), dir.file("built.binp"), out, err) == 0;
  });
  ASSERT_GE(growth, 0) << "the build failed";
  // (AddressSanitizer's allocator keeps freed storage aside and adds its own.)
  if (!kSanitized) {
    // The bound is twice the written file, for example 4000 kB for a 2000 kB file.
    EXPECT_LT(growth, 2 * file_kb) << "kB taken, for a file of " << file_kb << " kB";
  }
  // The build must also reproduce the box file exactly.
  EXPECT_EQ(read_file(dir.file("built.binp")), read_file(path));
}

// Damaged files can be written on purpose; build says that it wrote one.
TEST(BinpDumpBuild, BuildWritesAnInvalidFileWithANote) {
  TempDir dir;
  // Load step kind 4 is above the highest valid kind, 3; build still writes the file but exits 1
  // with a note giving the byte offset and field.
  write_file(dir.file("kind4.json"), R"({"step_block": {"load_steps": [{"kind": 4}]}})");
  const BinpRun run = binp({"build", dir.file("kind4.json"), dir.file("kind4.binp")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "binp: note: " + dir.file("kind4.binp") +
                         " is not a valid model file: byte 268, load step 1: kind: load step kind 4 is above 3\n");
  Model m = mkdeck::test::minimal_model(0);
  mkdeck::test::add_load_step(m, mkdeck::test::make_load_step(4, {}, {}));
  const std::vector<uint8_t> bytes = model_file_bytes(m);
  // The file matches model_file_bytes of the same model, so the invalid kind is written as given.
  EXPECT_EQ(read_file(dir.file("kind4.binp")), std::string(bytes.begin(), bytes.end()));
}

TEST(BinpDumpBuild, DumpNotesTrailingBytesItLeavesOut) {
  TempDir dir;
  // minimal_model(0) serializes to 280 bytes, so the appended byte sits at offset 280, as the note
  // says.
  std::vector<uint8_t> bytes = model_file_bytes(mkdeck::test::minimal_model(0));
  bytes.push_back(9);
  const std::string path = write_bytes(dir, "trailing.binp", bytes);
  const BinpRun run = binp({"dump", path});
  EXPECT_EQ(run.status, 0);
  // The dump still succeeds with status 0; the note gives the number of trailing bytes and where
  // they start.
  EXPECT_EQ(run.err, "binp: note: the dump leaves out 1 trailing byte after the last field (from byte 280)\n");
  // Without the trailing byte the round trip must give back the rest of the file exactly.
  bytes.pop_back();
  EXPECT_EQ(round_trip(dir, path), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace mkdeck::binp::test

namespace mkdeck::binp::test {
namespace {

// Wraps "1" in depth levels: depth 3 gives [[[1]]] with arrays, or {"a":{"a":{"a":1}}} with
// objects.
std::string nested(size_t depth, bool arrays) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += arrays ? "[" : "{\"a\":";
  text += "1";
  for (size_t i = 0; i < depth; ++i) text += arrays ? "]" : "}";
  return text;
}

// Values under an unknown field are skipped, but not to any depth: nesting
// deeper than 256 levels (the document's own object counted) is an error named
// by where the value starts, found with memory that does not grow with the
// depth squared (each level used to keep its own copy of the whole path).
TEST(BinpDumpBuild, DeepNestingIsAnErrorAtAFixedDepth) {
  // Levels are counted from the document's object: document 1, header 2, then the value under x;
  // depth 254 makes 256, at the limit, so the unknown field itself is reported, while 255 makes
  // 257 and is refused.
  TempDir dir;
  const struct {
    size_t depth;  // of the value under header.x
    bool arrays;
    std::string error;
  } cases[] = {
      {254, true, "header: unknown field \"x\""},  // 256 levels in all
      {255, true, "header.x: nested deeper than 256 levels"},
      {254, false, "header: unknown field \"x\""},
      {255, false, "header.x: nested deeper than 256 levels"},
      {40000, true, "header.x: nested deeper than 256 levels"},
      {40000, false, "header.x: nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    write_file(dir.file("deep.json"), "{\"header\": {\"x\": " + nested(c.depth, c.arrays) + "}}");
    const BinpRun run = binp({"build", dir.file("deep.json"), dir.file("deep.binp")});
    EXPECT_EQ(run.status, 2) << c.depth;
    EXPECT_EQ(run.err, "binp: " + dir.file("deep.json") + ": " + c.error + "\n") << c.depth;
  }
  // The loop leaves deep.json holding its last case, objects nested 40000 deep, and the build's
  // memory is measured on that file.
  const long growth = child_peak_growth_kb([&] {
    std::ostringstream out, err;
    return run_build(dir.file("deep.json"), dir.file("deep.binp"), out, err) == 2;
  });
  ASSERT_GE(growth, 0);
  // 16 * 1024 kB is 16 MB.
  EXPECT_LT(growth, 16 * 1024) << "kB for 160 kB of JSON nested 40000 deep";
}

// Keys are shown in messages cut to their first 60 bytes (never inside a
// character) with "...", control characters escaped; the check of duplicates
// still compares them whole.
TEST(BinpDumpBuild, LongKeysAreCutInMessages) {
  TempDir dir;
  // 8 << 20 makes a key of 8388608 bytes, while messages show only its first 60 bytes followed by
  // "...".
  const std::string huge(8 << 20, 'k');
  const std::string shown = std::string(60, 'k') + "...";
  std::string accented;  // 2-byte characters: a cut at byte 60 falls inside one
  for (int i = 0; i < 40; ++i) accented += "\xc3\xa9";
  // In the "differing after the cut" case the two keys differ only in their last byte, so they are
  // not duplicates, and the path shows the cut key; the accented key of 80 bytes is shown as its
  // first 60, 30 whole characters.
  const struct {
    const char* name;
    std::string json;
    std::string error;
  } cases[] = {
      {"unknown", "{\"header\": {\"" + huge + "\": 1}}", "header: unknown field \"" + shown + "\""},
      {"duplicate", "{\"header\": {\"" + huge + "\": 1, \"" + huge + "\": 2}}",
       "header: duplicate field \"" + shown + "\""},
      {"duplicate when skipped", "{\"header\": {\"x\": {\"" + huge + "\": 1, \"" + huge + "\": 2}}}",
       "header.x: duplicate field \"" + shown + "\""},
      {"differing after the cut", "{\"header\": {\"x\": {\"" + huge + "a\": 1, \"" + huge + "b\": [{}, {}, {\"y\": 1, \"y\": 2}]}}}",
       "header.x." + shown + "[2]: duplicate field \"y\""},
      {"characters kept whole", "{\"header\": {\"" + accented + "\": 1}}",
       "header: unknown field \"" + accented.substr(0, 60) + "...\""},
      {"control characters", "{\"header\": {\"a\\u0001b\\nc\": 1}}", "header: unknown field \"a\\u0001b\\u000ac\""},
  };
  for (const auto& c : cases) {
    write_file(dir.file("keys.json"), c.json);
    const BinpRun run = binp({"build", dir.file("keys.json"), dir.file("keys.binp")});
    // Each key case must fail with status 2 and the exact message, whether the key is unknown,
    // duplicated or merely part of a path.
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.err, "binp: " + dir.file("keys.json") + ": " + c.error + "\n") << c.name;
  }
}

}  // namespace
}  // namespace mkdeck::binp::test

// The loaded Model as a view of its file: no copies of its arrays, no storage
// per record, memory bounded by the file whatever the file says, and a model
// file cut shorter while a run reads it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/solv2.h"
#include "deck/deck_unit.h"
#include "driver/driver.h"
#include "model/loader.h"
#include "model/model.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

// The image of a V2 model file of `steps` load steps without points or items
// (12 zero bytes each): the smallest file with its nLoadStep (at byte 264)
// set and the steps put in after it.
std::vector<uint8_t> empty_steps_file(int32_t steps) {
  std::vector<uint8_t> smallest = test::model_file_bytes(test::minimal_model(1));
  const size_t tail = smallest.size() - 268;  // nLink, nGroup, body_flag
  std::vector<uint8_t> file(smallest.size() + 12 * static_cast<size_t>(steps), 0);
  std::memcpy(file.data(), smallest.data(), 264);
  std::memcpy(file.data() + 264, &steps, sizeof steps);
  std::memcpy(file.data() + file.size() - tail, smallest.data() + 268, tail);
  return file;
}

TEST(ModelView, ArraysAndRecordsViewTheFile) {
  test::TempDir dir;
  const std::string path = dir.file("m.binp");
  const Model source = test::sample_v2_model();
  ASSERT_EQ(save_model(source, path.c_str()), 1);
  Model m;
  init_model(m);
  ASSERT_EQ(load_model(path.c_str(), m), 1);
  const ModelFileImage* image = m.file.get();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->mapped());
  const auto inside = [&](const std::byte* p) { return p >= image->data() && p < image->data() + image->size(); };
  EXPECT_FALSE(m.node_xyz.owns_values());
  EXPECT_TRUE(inside(m.node_xyz.bytes()));
  EXPECT_TRUE(inside(m.solid_prop12.bytes()));
  EXPECT_FALSE(m.load_steps.owns_records());
  for (const LoadStep& step : m.load_steps) EXPECT_TRUE(inside(step.item_node.bytes()));
  for (const TrussTable& table : m.truss_tables) EXPECT_TRUE(inside(table.table_points.bytes()));
  EXPECT_TRUE(model_file_intact(m));

  // A copy holds values of its own and no file; it outlives the original.
  Model copy = m;
  release_model(m);
  EXPECT_EQ(copy.file.get(), nullptr);
  EXPECT_TRUE(copy.node_xyz.owns_values());
  EXPECT_TRUE(copy.load_steps.owns_records());
  EXPECT_TRUE(test::same_model(source, copy));
}

// Whatever a file says, a load and a conversion take at most half the file's
// size plus 16 MiB besides the file itself (whose mapped pages the child's
// resident memory counts). Each of a million empty load steps took about 240
// bytes of storage when records were copied out of the file.
TEST(ModelView, MemoryIsBoundedByTheFile) {
  test::TempDir dir;
  const std::string path = dir.file("steps.binp");
  const std::vector<uint8_t> file = empty_steps_file(1000000);
  test::write_file(path, file);
  const long file_kb = static_cast<long>(file.size() / 1024);
  const std::string deck = dir.file("steps.inp");
  const std::string log = dir.file("steps.log");
  const test::ChildRun run = test::in_child([&] { return write_solv2(path.c_str(), deck.c_str(), log.c_str()); });
  EXPECT_EQ(run.status, 1);
  ASSERT_GE(run.growth_kb, 0);
  if (test::kMemoryMeasured) {
    EXPECT_LT(run.growth_kb - file_kb, file_kb / 2 + 16 * 1024) << "kB besides the file";
  }
}

// A sparse file that claims 8 million load steps, the first of them invalid:
// the load fails at that step, fast, without storage for the others.
TEST(ModelView, ASparseFileOfManyStepsFailsAtItsFirstBadStep) {
  test::TempDir dir;
  const std::string path = dir.file("sparse.binp");
  // The smallest file with one load step of kind 4 (at byte 268), its count
  // then made 8 million, and a hole up to 100 MB.
  Model m = test::minimal_model(1);
  LoadStep bad;
  bad.kind = 4;
  m.load_steps.push_back(bad);
  m.nLoadStep = 1;
  std::vector<uint8_t> file = test::model_file_bytes(m);
  const int32_t count = 8000000;
  std::memcpy(file.data() + 264, &count, sizeof count);
  test::write_file(path, file);
  ASSERT_EQ(truncate(path.c_str(), 100 * 1000 * 1000), 0);

  const auto start = std::chrono::steady_clock::now();
  const test::ChildRun run = test::in_child([&] {
    Model loaded;
    init_model(loaded);
    return load_model(path.c_str(), loaded) == -1 ? 0 : 1;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(run.status, 0);
  if (test::kMemoryMeasured) {
    EXPECT_LT(run.growth_kb, 8 * 1024);
  }

  Model loaded;
  init_model(loaded);
  LoadDiagnostic diag;
  EXPECT_EQ(load_model_diagnosed(path.c_str(), loaded, &diag), -1);
  EXPECT_EQ(diag.field, "load step 1: kind");
}

// A model file that another program changes while a run has it mapped: cut to
// nothing, cut by a few bytes inside its last page (no page goes missing, so
// no SIGBUS tells), or rewritten in place with the same size and other
// values, as an exporter writing the file again does. The run must fail as a
// model file that is not one, without an END card and without a crash,
// whatever the mapping happened to show.
TEST(ModelView, AModelFileChangedDuringTheRunFailsTheRun) {
  struct Change {
    const char* what;
    std::function<void(const std::string& path)> apply;
  };
  const std::vector<Change> changes = {
      {"cut to nothing", [](const std::string& path) { (void)truncate(path.c_str(), 0); }},
      {"cut inside its last page",
       [](const std::string& path) {
         const std::string bytes = test::read_file(path);
         (void)truncate(path.c_str(), static_cast<off_t>(bytes.size() - 100));
       }},
      {"rewritten in place with other values", [](const std::string& path) {
         Model other = test::sample_v2_model();
         for (float& x : other.node_xyz.edit()) x += 1000.0f;
         other.cntrl_i3 += 1;
         // Opened with truncation and written again, as an exporter does.
         const std::vector<uint8_t> bytes = test::model_file_bytes(other);
         FILE* f = std::fopen(path.c_str(), "wb");
         if (f == nullptr) return;
         (void)std::fwrite(bytes.data(), 1, bytes.size(), f);
         std::fclose(f);
       }}};
  for (const Change& change : changes) {
    test::TempDir dir;
    const std::string path = dir.file("m.binp");
    const std::string deck = dir.file("d.inp"), log = dir.file("run.log");
    ASSERT_EQ(save_model(test::sample_v2_model(), path.c_str()), 1);
    // Last modified long ago: a change in place is then seen whatever the
    // file system's clock tick.
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
    const char* argv[] = {"mkdeck", path.c_str(), deck.c_str(), log.c_str()};
    // The deck's first size change comes with the first cards written, after
    // the model was loaded and before the surface is extracted from it.
    RunOptions change_early;
    change_early.deck.size_change = 1;
    change_early.deck.before_size_change = [&] { change.apply(path); };
    const test::ChildRun run = test::in_child([&] { return run_mkdeck(4, argv, change_early, nullptr); });
    EXPECT_EQ(run.status, 255) << change.what;
    const std::string text = test::read_file(log);
    const std::string tail = "\n### ERROR!! ###\nIN-NAME(" + path + ") is not [.BINP] format !\n\n" +
                             "\n### ERROR!! ###\n FUNC [write_solv2] failed\n\n";
    ASSERT_GE(text.size(), tail.size()) << change.what;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << change.what;
    EXPECT_EQ(test::read_file(deck).find("END  \r\n"), std::string::npos) << change.what;

    // A file read into a buffer is the run's own copy: changing the file then
    // changes nothing.
    ASSERT_EQ(save_model(test::sample_v2_model(), path.c_str()), 1);
    RunOptions buffered_change_early = change_early;
    buffered_change_early.load.refuse_mapping = true;
    const test::ChildRun buffered =
        test::in_child([&] { return run_mkdeck(4, argv, buffered_change_early, nullptr); });
    EXPECT_EQ(buffered.status, 0) << change.what;
  }
}

// A mesh of which every face is a boundary face (solids that share no face),
// with a pressure step on every node: the surface lists and the face
// selection grow with the boundary faces, and the run still keeps within half
// the model file and 16 MiB besides the file (the index from nodes to faces
// is left out when it would not fit: each step then scans the surface), with
// the same deck as through the index.
TEST(ModelView, AllBoundaryMeshStaysWithinTheMemoryBound) {
  // (Smaller under ThreadSanitizer, where memory is not measured.)
  constexpr int32_t kSolids = test::kMemoryMeasured ? 200000 : 20000;
  Model m = test::minimal_model(1);
  m.nNodes = 4 * kSolids;
  m.nSolid = kSolids;
  std::vector<float>& xyz = m.node_xyz.edit();
  for (int32_t i = 0; i < 4 * kSolids; ++i) {
    const float base = static_cast<float>(i / 4);
    const int corner = i % 4;
    xyz.insert(xyz.end(), {base + (corner == 1 ? 1.0f : 0.0f), corner == 2 ? 1.0f : 0.0f, corner == 3 ? 1.0f : 0.0f});
  }
  std::vector<int32_t>& nodes = m.solid_nodes.edit();
  for (int32_t i = 0; i < 4 * kSolids; ++i) nodes.push_back(i);
  std::vector<int32_t> every_node(4 * kSolids);
  for (int32_t i = 0; i < 4 * kSolids; ++i) every_node[static_cast<size_t>(i)] = i;
  LoadStep pressure = test::make_load_step(2, {{0.0, 0.0}, {1.0, 1.0}}, every_node);
  pressure.item_val1.edit()[0] = 2.5f;
  test::add_load_step(m, pressure);
  test::size_arrays(m);

  test::TempDir dir;
  const std::string path = dir.file("m.binp");
  ASSERT_EQ(save_model(m, path.c_str()), 1);
  const long file_kb = static_cast<long>(test::read_file(path).size() / 1024);
  for (int threads : {1, 2}) {
    const std::string deck = dir.file(threads == 1 ? "d1.inp" : "d2.inp");
    const char* argv[] = {"mkdeck", path.c_str(), deck.c_str(), "run.log"};
    RunOptions options;
    options.threads = threads;
    const test::ChildRun run = test::in_child([&] { return run_mkdeck(4, argv, options, nullptr); });
    EXPECT_EQ(run.status, 0) << threads << " threads";
    const long besides_kb = run.growth_kb - file_kb;
    if (test::kMemoryMeasured) {
      EXPECT_LT(besides_kb, file_kb / 2 + 16 * 1024 + (threads - 1) * 8 * 1024)
          << threads << " threads: " << besides_kb << " kB besides the file of " << file_kb << " kB";
    }
  }
  // The faces through the index: the same deck.
  const std::string indexed = dir.file("indexed.inp");
  const char* argv[] = {"mkdeck", path.c_str(), indexed.c_str(), "run.log"};
  RunOptions always;
  always.face_index_always = true;
  ASSERT_EQ(test::in_child([&] { return run_mkdeck(4, argv, always, nullptr); }).status, 0);
  const std::string through_index = test::read_file(indexed);
  EXPECT_TRUE(test::read_file(dir.file("d1.inp")) == through_index);
  EXPECT_TRUE(test::read_file(dir.file("d2.inp")) == through_index);
  EXPECT_NE(through_index.find("PRESS"), std::string::npos);
}

// A file that cannot be mapped (a pipe) is read whole and loads the same.
TEST(ModelView, APipeIsReadWhole) {
  const Model source = test::sample_v1_model();
  const std::vector<uint8_t> bytes = test::model_file_bytes(source);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(fds[0]);
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t w = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (w <= 0) _exit(1);
      at += static_cast<size_t>(w);
    }
    _exit(0);
  }
  close(fds[1]);
  const std::string name = "/dev/fd/" + std::to_string(fds[0]);
  Model m;
  init_model(m);
  EXPECT_EQ(load_model(name.c_str(), m), 1);
  close(fds[0]);
  waitpid(writer, nullptr, 0);
  ASSERT_NE(m.file.get(), nullptr);
  EXPECT_FALSE(m.file.get()->mapped());
  EXPECT_TRUE(test::same_model(source, m));
  release_model(m);
}

}  // namespace
}  // namespace mkdeck

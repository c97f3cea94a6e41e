// The model loader and its inverse, the model-file writer: the byte layout,
// round trips of whole models, damaged files of every kind, and the account of
// where a load stopped.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/loader.h"
#include "model/model.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::model_file_bytes;
using test::same_model;

// Little-endian values appended one by one, written out from the file layout
// independently of the model-file writer.
struct Image {
  // The file image, in the order its values were appended.
  std::vector<uint8_t> bytes;
  template <class T>
  Image& put(T v) {
    // memcpy takes the value's bytes as they sit in memory, so the image has the host's byte
    // order.
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
    return *this;
  }
  Image& i32(int32_t v) { return put(v); }
  Image& f32(float v) { return put(v); }
  Image& f64(double v) { return put(v); }
  // Appends exactly n characters and no terminator, which is how the 8-byte magic is laid down.
  Image& text(const char* s, size_t n) {
    bytes.insert(bytes.end(), s, s + n);
    return *this;
  }
};

// `bytes` with the int32 at `at` replaced by `value`, padded with zeros to `size`.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, size_t at, int32_t value,
                             size_t size = 0) {
  // at + 4 must not exceed the size of the bytes passed in, because the zero padding is added only
  // after the copy.
  std::memcpy(bytes.data() + at, &value, sizeof value);
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

template <class... V>
bool all_empty(const V&... v) {
  // A fold over &&: true only when every argument is empty.
  return (v.empty() && ...);
}

// Every array and list reference of the Model is empty.
::testing::AssertionResult holds_no_storage(const Model& m) {
  // Lists every storage-holding member of Model, so a partial load or a release that kept any
  // array fails this check.
  bool empty =
      all_empty(m.node_xyz, m.solid_code1, m.solid_code2, m.solid_nodes, m.shell_code1,
                m.shell_code2, m.shell_nodes, m.shell_param, m.gap_nodes, m.gap_param, m.gap_vec,
                m.gap6_nodes, m.gap6_word1, m.gap6_word2, m.truss_code, m.truss_nodes) &&
      all_empty(m.solid_prop01, m.solid_prop02, m.solid_prop03, m.solid_prop04, m.solid_prop05,
                m.solid_prop06, m.solid_prop07, m.solid_prop08, m.solid_prop09, m.solid_prop10,
                m.solid_prop11, m.solid_prop12) &&
      all_empty(m.shell_prop01, m.shell_prop02, m.shell_prop03, m.shell_prop04, m.shell_prop05,
                m.shell_prop06, m.shell_prop07, m.shell_prop08, m.shell_prop09, m.shell_prop10,
                m.shell_prop11, m.shell_prop12, m.gap_props, m.gap_prop4) &&
      all_empty(m.truss_tables, m.load_steps, m.links, m.groups, m.node_pairs, m.bodies,
                m.body_pairs, m.body_pair_r1, m.body_pair_r2);
  if (empty) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the Model still holds storage";
}

// dir_ is declared before path_, whose initializer asks dir_ for a file name, so the order of
// these two members matters.
class LoaderTest : public ::testing::Test {
 protected:
  // Writes `bytes` to a scratch file and loads it into `model` (after init_model).
  int load(const std::vector<uint8_t>& bytes, Model& model, LoadDiagnostic* diag = nullptr) {
    test::write_file(path_, bytes);
    // Many tests reuse one Model across several loads, so each load passes it through init_model
    // first.
    init_model(model);
    // Returns what the loader returns: 1 for a loaded model, -1 for a bad file and 0 for a file
    // that cannot be opened, as the tests below show.
    return load_model_diagnosed(path_.c_str(), model, diag);
  }

  int load(const Model& source, Model& model, LoadDiagnostic* diag = nullptr) {
    return load(model_file_bytes(source), model, diag);
  }

  test::TempDir dir_;
  std::string path_ = dir_.file("EXEC.BINP");
};

// One of every block and record, with values that name their place: the
// control block's integers are 1000 + their offset in the block.
Model one_of_each_model() {
  // minimal_model(1) gives the 280-byte file with solver_type 1; the counts below ask for one
  // record of each element kind.
  Model m = test::minimal_model(1);
  std::memcpy(m.magic, "EXE100xy", 8);
  // nRubb is counted, but the element block in the image below holds nothing for it.
  m.nNodes = m.nSolid = m.nRubb = m.nShell = m.nGap = m.nGap6 = m.nTruss = 1;
  m.node_xyz = {1.5f, 2.5f, 3.5f};
  m.solid_code1 = {1};
  m.solid_code2 = {2};
  m.solid_nodes = {10, 11, 12, 13};
  m.shell_code1 = {3};
  m.shell_code2 = {4};
  m.shell_nodes = {20, 21, 22};
  m.shell_param = {4.5f};
  m.gap_nodes = {30, 31};
  m.gap_param = {5.5f};
  m.gap_vec = {6.5f, 7.5f, 8.5f};
  m.gap6_nodes = {40, 41, 42, 43, 44, 45};
  m.gap6_word1 = {46};
  m.gap6_word2 = {47};
  m.truss_code = {48};
  m.truss_nodes = {49, 50};

  // Each integer is 1000 plus its own byte offset in the 208-byte control block, so a field read
  // from the wrong place loads as a telltale number. The reals follow the same rule with .25 or .5
  // added.
  m.cntrl_i2 = 1000;
  m.cntrl_digits[0] = 1004;
  m.cntrl_digits[1] = 1008;
  m.cntrl_digits[2] = 1012;
  m.cntrl_i3 = 1016;
  m.cntrl_e = 20.25;
  m.cntlp_i1 = 1028;
  m.cntlp_i2 = 1032;
  m.prplt_d2 = 1036;
  m.prplt_i = 1040;
  m.prplt_r = 44.25;
  m.cntrl_i10 = 1052;
  m.cntrl_d1 = 1056;
  m.cntrl_i8 = 1060;
  m.cntr3_i7 = 1064;
  m.cntr3_i8 = 1068;
  m.cntrl_d2 = 1072;
  m.cntrl_fa = 1076;
  m.cntrl_fb = 80.25;
  m.cntrl_e3 = 88.5f;
  m.cntrl_fc = 92.5f;
  m.cntr2_r = 96.5f;
  m.cntr2_i1 = 1100;
  m.cntr2_i2 = 1104;
  m.cntr2_i3 = 1108;
  m.cntr2_i4 = 1112;
  m.cntr2_i5 = 1116;
  // cntr3_values lie at offsets 120 to 140, four bytes apart.
  for (int k = 0; k < 6; ++k) m.cntr3_values[k] = 1120 + 4 * k;
  m.prplt_d1 = 1144;
  // The thirteen digits run from offset 148 to 196, so prpl2_i at 200 and restart_flag at 204
  // close the block at 208 bytes.
  for (int k = 0; k < 13; ++k) m.prpl2_digits[k] = 1148 + 4 * k;
  m.prpl2_i = 1200;
  m.restart_flag = 1204;

  // The loop below writes element 0 of each property array, so each must exist after size_arrays.
  test::size_arrays(m);
  Array<float>* solid[11] = {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03,
                                   &m.solid_prop04, &m.solid_prop05, &m.solid_prop06,
                                   &m.solid_prop08, &m.solid_prop09, &m.solid_prop10,
                                   &m.solid_prop11, &m.solid_prop12};
  Array<float>* shell[11] = {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03,
                                   &m.shell_prop04, &m.shell_prop05, &m.shell_prop06,
                                   &m.shell_prop08, &m.shell_prop09, &m.shell_prop10,
                                   &m.shell_prop11, &m.shell_prop12};
  // Property 7 is left out of these lists because the image holds it as an int32 (67 and 87); it
  // is set on its own below.
  const int number[11] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
  for (int q = 0; q < 11; ++q) {
    solid[q]->edit()[0] = static_cast<float>(60 + number[q]);
    shell[q]->edit()[0] = static_cast<float>(80 + number[q]);
  }
  m.solid_prop07 = {67};
  m.shell_prop07 = {87};
  m.gap_props = {90.5f, 91.5f, 92.5f};
  m.gap_prop4 = {93.5f};

  test::add_truss_table(m, {{0.125, 0.25}, {0.375, 0.5}});
  m.reserved_real = 7.75;
  // In the file both KUKAN values come first and then both steps, not value-step pairs.
  test::add_kukan(m, 0.5, 3);
  test::add_kukan(m, 0.75, 4);

  // A kind 0 step carries point pairs, item nodes and six values per item; each value array here
  // gets k + 0.5 for its one item.
  LoadStep force = test::make_load_step(0, {{1.0, 2.0}}, {5});
  LoadStep* s = &force;
  Array<float>* vals[6] = {&s->item_val1, &s->item_val2, &s->item_val3,
                           &s->item_val4, &s->item_val5, &s->item_val6};
  for (int k = 0; k < 6; ++k) vals[k]->edit()[0] = static_cast<float>(k) + 0.5f;
  test::add_load_step(m, std::move(force));
  // A kind 3 step has its two dir values between nItem and the item nodes, followed by one value
  // per item.
  LoadStep dirfc = test::make_load_step(3, {}, {1, 2});
  dirfc.dir[0] = 7;
  dirfc.dir[1] = 8;
  dirfc.item_val1 = {9.5f, 10.5f};
  test::add_load_step(m, std::move(dirfc));
  // A kind 2 step holds one value for the whole step, whatever its item count: here 11.5, after
  // nodes 3 and 4.
  LoadStep press = test::make_load_step(2, {{3.0, 4.0}}, {3, 4});
  press.item_val1.edit()[0] = 11.5f;
  test::add_load_step(m, std::move(press));
  // A kind 1 step with no points and no items is just its kind and two zero counts.
  test::add_load_step(m, test::make_load_step(1, {}, {}));

  // A link is its node count, its nodes and six int32 flags.
  test::add_link(m, test::make_link({6, 7}, {1, 0, 1, 0, 1, 0}));
  test::add_link(m, test::make_link({}, {0, 1, 0, 1, 0, 1}));
  // A group is its id, its solid and shell counts, its three reals, and then its solid and shell
  // indices, so group 5's solid 0 follows 1.0, 2.0, 3.0.
  test::add_group(m, test::make_group(5, {0}, {}, {1.0f, 2.0f, 3.0f}));
  test::add_group(m, test::make_group(6, {}, {}, {4.0f, 5.0f, 6.0f}));

  // With body_flag 0 the file ends here; with 2 the body block follows.
  m.body_flag = 2;
  test::add_node_pair(m, 8, 9);
  test::add_body(m, 21, {{1, 2, 3}});
  test::add_body(m, 22, {});
  test::add_body_pair(m, 21, 22, 0.5f, 0.25f);
  return m;
}

// The same model, written out from the file layout table by table.
std::vector<uint8_t> one_of_each_image() {
  Image im;
  // The magic is followed by solver_type and the seven element counts from nNodes to nTruss, 40
  // bytes in all.
  im.text("EXE100xy", 8).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1);
  // Element block.
  im.f32(1.5f).f32(2.5f).f32(3.5f);                          // node_xyz
  im.i32(1).i32(2).i32(10).i32(11).i32(12).i32(13);           // solid codes, nodes
  im.i32(3).i32(4).i32(20).i32(21).i32(22).f32(4.5f);         // shell
  im.i32(30).i32(31).f32(5.5f).f32(6.5f).f32(7.5f).f32(8.5f);  // two-node gap
  for (int32_t v = 40; v <= 47; ++v) im.i32(v);               // six-node gap, words
  im.i32(48).i32(49).i32(50);                                 // truss
  // Control block: reals at offsets 20, 44, 80 (real64) and 88, 92, 96 (real32).
  for (int32_t o = 0; o < 208;) {
    if (o == 20 || o == 44 || o == 80) {
      im.f64(o + 0.25);
      o += 8;
    } else if (o == 88 || o == 92 || o == 96) {
      im.f32(static_cast<float>(o) + 0.5f);
      o += 4;
    } else {
      im.i32(1000 + o);
      o += 4;
    }
  }
  // Property block.
  for (int32_t k = 1; k <= 12; ++k) k == 7 ? im.i32(67) : im.f32(static_cast<float>(60 + k));
  for (int32_t k = 1; k <= 12; ++k) k == 7 ? im.i32(87) : im.f32(static_cast<float>(80 + k));
  im.f32(90.5f).f32(91.5f).f32(92.5f).f32(93.5f);
  im.i32(1);                                                 // nTrussTable
  im.i32(2).f64(0.125).f64(0.25).f64(0.375).f64(0.5);         // the table
  // Step block.
  im.f64(7.75).i32(2).f64(0.5).f64(0.75).i32(3).i32(4);       // KUKAN
  // Each step is its kind, nPoint, the point pairs as real64, nItem, and then whatever its kind
  // carries.
  im.i32(4);                                                 // nLoadStep
  im.i32(0).i32(1).f64(1.0).f64(2.0).i32(1).i32(5);
  for (int k = 0; k < 6; ++k) im.f32(static_cast<float>(k) + 0.5f);
  im.i32(3).i32(0).i32(2).i32(7).i32(8).i32(1).i32(2).f32(9.5f).f32(10.5f);
  im.i32(2).i32(1).f64(3.0).f64(4.0).i32(2).i32(3).i32(4).f32(11.5f);
  im.i32(1).i32(0).i32(0);
  im.i32(2);                                                 // nLink
  // Link 1 holds nodes 6 and 7; link 2 has none and goes straight to its flags.
  im.i32(2).i32(6).i32(7).i32(1).i32(0).i32(1).i32(0).i32(1).i32(0);
  im.i32(0).i32(0).i32(1).i32(0).i32(1).i32(0).i32(1);
  im.i32(2);                                                 // nGroup
  im.i32(5).i32(1).i32(0).f32(1.0f).f32(2.0f).f32(3.0f).i32(0);
  im.i32(6).i32(0).i32(0).f32(4.0f).f32(5.0f).f32(6.0f);
  im.i32(2);                                                 // body_flag
  // Body block.
  im.i32(1).i32(8).i32(9);                                   // node pairs
  // Body 21 has one face of three nodes; body 22 ends at its zero face count and takes 8 bytes.
  im.i32(2).i32(21).i32(1).i32(1).i32(2).i32(3).i32(22).i32(0);  // bodies
  im.i32(1).i32(21).i32(22).f32(0.5f).f32(0.25f);             // body pairs
  return im.bytes;
}

TEST_F(LoaderTest, WriterAndLoaderFollowTheFileLayout) {
  const Model model = one_of_each_model();
  const std::vector<uint8_t> image = one_of_each_image();
  // The writer must produce this hand-built image byte for byte, and the loader must read it back
  // to the same model.
  EXPECT_EQ(model_file_bytes(model), image);

  Model loaded;
  LoadDiagnostic diag;
  ASSERT_EQ(load(image, loaded, &diag), 1);
  EXPECT_TRUE(same_model(model, loaded));
  // After a full load, the diagnostic's offset is the end of the file and no reason is given.
  EXPECT_EQ(diag.offset, static_cast<int64_t>(image.size()));
  EXPECT_EQ(diag.reason, "");
  release_model(loaded);
}

TEST_F(LoaderTest, ModelsSurviveARoundTripFieldByField) {
  for (const Model& model : {test::minimal_model(0), test::minimal_model(1),
                             test::sample_v1_model(), test::sample_v2_model()}) {
    const std::vector<uint8_t> bytes = model_file_bytes(model);
    Model loaded;
    LoadDiagnostic diag;
    // On a failure, prints the field that stopped the load and why.
    ASSERT_EQ(load(bytes, loaded, &diag), 1) << diag.field << ": " << diag.reason;
    EXPECT_TRUE(same_model(model, loaded)) << "solver_type " << model.solver_type;
    EXPECT_EQ(diag.offset, static_cast<int64_t>(bytes.size()));
    release_model(loaded);
  }
}

TEST_F(LoaderTest, SaveModelWritesTheImage) {
  const Model model = test::sample_v2_model();
  ASSERT_EQ(save_model(model, path_.c_str()), 1);
  const std::vector<uint8_t> bytes = model_file_bytes(model);
  EXPECT_EQ(test::read_file(path_), std::string(bytes.begin(), bytes.end()));
  // A path inside a missing directory cannot be written, and save_model reports -1.
  EXPECT_EQ(save_model(model, dir_.file("no/such/dir").c_str()), -1);
}

TEST_F(LoaderTest, SmallestFileIs280BytesAndLoadsEmpty) {
  const std::vector<uint8_t> bytes = model_file_bytes(test::minimal_model(1));
  // 40 bytes of magic and header counts, plus the 208-byte control block, nTrussTable (4),
  // reserved_real (8), and nKukan, nLoadStep, nLink, nGroup and body_flag at 4 each: 40 + 208 + 4
  // + 8 + 20 = 280.
  ASSERT_EQ(bytes.size(), 280u);
  Model m;
  ASSERT_EQ(load(bytes, m), 1);
  EXPECT_EQ(m.solver_type, 1);
  EXPECT_EQ(m.nNodes + m.nSolid + m.nShell + m.nGap + m.nGap6 + m.nTruss, 0);
  EXPECT_EQ(m.nLoadStep + m.nLink + m.nGroup + m.nKukan + m.body_flag, 0);
  EXPECT_TRUE(holds_no_storage(m));
  release_model(m);
}

TEST_F(LoaderTest, TrailingBytesAreNeverRead) {
  std::vector<uint8_t> bytes = model_file_bytes(test::sample_v1_model());
  const size_t size = bytes.size();
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  Model m;
  LoadDiagnostic diag;
  ASSERT_EQ(load(bytes, m, &diag), 1);
  EXPECT_TRUE(same_model(test::sample_v1_model(), m));
  // The load stops at the model's last byte, and the five extra bytes are reported as left, not as
  // an error.
  EXPECT_EQ(diag.offset, static_cast<int64_t>(size));
  EXPECT_EQ(diag.bytes_left, 5);
  release_model(m);
}

// A file cut at any byte is invalid, and nothing of the partial model remains.
TEST_F(LoaderTest, FileCutAtEveryByteFailsAndReleasesAll) {
  for (const Model& model :
       {test::minimal_model(0), test::sample_v1_model(), test::sample_v2_model()}) {
    const std::vector<uint8_t> bytes = model_file_bytes(model);
    test::write_file(path_, bytes);
    // Runs cut from size - 1 down to 0. Testing before the decrement keeps the unsigned counter
    // from wrapping, and each truncate only shortens the file written once above.
    for (size_t cut = bytes.size(); cut-- > 0;) {
      ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(cut)), 0);
      Model m;
      init_model(m);
      LoadDiagnostic diag;
      const int result = load_model_diagnosed(path_.c_str(), m, &diag);
      ASSERT_EQ(result, -1) << "cut at " << cut << " of " << bytes.size();
      ASSERT_TRUE(holds_no_storage(m)) << "cut at " << cut;
      ASSERT_EQ(diag.reason, "cut short") << "cut at " << cut;
      // The failing field starts at or before the cut and needs more than remains. For example, a
      // cut at 22 in the minimal file stops at nRubb, at offset 20, needing 4 bytes with 2 left.
      ASSERT_LE(diag.offset, static_cast<int64_t>(cut));
      ASSERT_GT(diag.bytes_needed, diag.bytes_left) << "cut at " << cut;
      ASSERT_EQ(diag.bytes_left, static_cast<int64_t>(cut) - diag.offset);
    }
  }
}

// Any one byte of a good file overwritten: the load succeeds or fails cleanly,
// never reading or writing outside its storage (the sanitizer build checks).
TEST_F(LoaderTest, EveryDamagedByteLoadsOrFailsCleanly) {
  const std::vector<uint8_t> bytes = model_file_bytes(test::sample_v2_model());
  test::write_file(path_, bytes);
  // Opened for writing without truncation, so pwrite replaces single bytes in place.
  const int fd = open(path_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  int loaded = 0, failed = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    // Three values per position: zero, the largest positive byte and all bits set.
    for (const uint8_t value : {uint8_t{0x00}, uint8_t{0x7f}, uint8_t{0xff}}) {
      ASSERT_EQ(pwrite(fd, &value, 1, static_cast<off_t>(at)), 1);
      Model m;
      init_model(m);
      const int result = load_model(path_.c_str(), m);
      ASSERT_TRUE(result == 1 || result == -1) << "byte " << at;
      if (result == 1) {
        ++loaded;
        release_model(m);
      } else {
        ++failed;
        ASSERT_TRUE(holds_no_storage(m)) << "byte " << at;
      }
    }
    // Restores the original byte before moving on, so each load sees exactly one damaged byte.
    ASSERT_EQ(pwrite(fd, &bytes[at], 1, static_cast<off_t>(at)), 1);
  }
  close(fd);
  // Both outcomes must occur, or the loop would have exercised only one path.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

TEST_F(LoaderTest, LoadStepKindAboveThreeIsInvalid) {
  Model model = test::sample_v1_model();
  model.load_steps.edit()[2].kind = 4;  // the rest of the file stays well formed
  test::size_arrays(model);
  Model m;
  LoadDiagnostic diag;
  EXPECT_EQ(load(model, m, &diag), -1);
  // Records are numbered from 1 in field names, so index 2 is "load step 3".
  EXPECT_EQ(diag.field, "load step 3: kind");
  EXPECT_EQ(diag.reason, "load step kind 4 is above 3");
  EXPECT_TRUE(holds_no_storage(m));

  model.load_steps.edit()[2].kind = -7;  // negative kinds read like 0 and 1
  test::size_arrays(model);
  // A negative kind is accepted and loads back equal to its source.
  ASSERT_EQ(load(model, m), 1);
  EXPECT_TRUE(same_model(model, m));
  release_model(m);
}

// A load step holds the values its kind has in the file; the other value slots
// read as 0, whatever a source Model held there.
TEST_F(LoaderTest, PressureAndDirectionalStepsHoldOnlyTheirValues) {
  Model model = test::sample_v2_model();
  LoadStep& press = model.load_steps.edit()[2];
  // The file holds only item_val1[0] of a pressure step, so the loaded step keeps 4.5 and none of
  // the 9.0 values.
  press.item_val1 = {4.5f, 9.0f, 9.0f, 9.0f};
  press.item_val6 = {9.0f, 9.0f, 9.0f, 9.0f};
  model.load_steps.edit()[3].item_val2 = {9.0f, 9.0f};
  // A pressure step without items still carries its one value, and keeps it.
  LoadStep lone = test::make_load_step(2, {{0.0, 1.0}}, {});
  lone.item_val1 = {5.5f};
  test::add_load_step(model, std::move(lone));
  test::add_load_step(model, test::make_load_step(0, {}, {}));

  Model m;
  ASSERT_EQ(load(model, m), 1);
  // item_value reads a slot the file did not give as 0, which the loops below rely on.
  const LoadStep p = m.load_steps.at(2);
  EXPECT_EQ(p.item_val1.size(), 1u);
  EXPECT_EQ(item_value(p, 1, 0), 4.5f);
  for (size_t item = 0; item < 4; ++item) {
    for (int value = 1; value <= 6; ++value) {
      if (value != 1 || item != 0) {
        EXPECT_EQ(item_value(p, value, item), 0.0f) << value << " " << item;
      }
    }
  }
  EXPECT_TRUE(all_empty(p.item_val2, p.item_val3, p.item_val4, p.item_val5, p.item_val6));
  const LoadStep d = m.load_steps.at(3);
  // These values come from the V2 sample's directional step; item_val2, set on the source above,
  // is not in the file.
  EXPECT_EQ(d.dir[0], 1);
  EXPECT_EQ(d.dir[1], 3);
  EXPECT_EQ(item_value(d, 1, 0), 6.5f);
  EXPECT_EQ(item_value(d, 1, 1), 7.5f);
  EXPECT_EQ(item_value(d, 2, 1), 0.0f);
  EXPECT_TRUE(d.item_val2.empty());
  const LoadStep lone_loaded = m.load_steps.at(4);
  EXPECT_EQ(lone_loaded.nItem, 0);
  EXPECT_EQ(item_value(lone_loaded, 1, 0), 5.5f);
  EXPECT_EQ(m.load_steps.at(5).kind, 0);  // read after the lone value, in step
  EXPECT_EQ(m.nLink, 2);

  // Written back, the file is the same: the lone pressure value is kept.
  std::vector<uint8_t> again;
  // Writing the loaded model back gives the source's bytes, so the writer also drops values a
  // step's kind does not carry.
  ASSERT_EQ(encode_model(m, again), 1);
  EXPECT_EQ(again, model_file_bytes(model));
  release_model(m);
}

TEST_F(LoaderTest, TablesAreReadOnlyWithTrusses) {
  // nTruss 0 with nTrussTable 3: the step block follows nTrussTable directly.
  Model model = test::minimal_model(1);
  // Without trusses, the count is still read and kept, but no tables follow it.
  model.nTrussTable = 3;
  test::add_kukan(model, 0.5, 7);
  Model m;
  ASSERT_EQ(load(model, m), 1);
  EXPECT_EQ(m.nTrussTable, 3);
  EXPECT_TRUE(m.truss_tables.empty());
  EXPECT_EQ(m.nKukan, 1);
  EXPECT_EQ(m.kukan_step[0], 7);
  release_model(m);
  // release_model sets nTrussTable to 0, unlike the counts it keeps in the release test below.
  EXPECT_EQ(m.nTrussTable, 0);

  // The V2 sample without its trusses: no truss arrays and no tables are held.
  model = test::sample_v2_model();
  model.nTruss = 0;
  ASSERT_EQ(load(model, m), 1);
  // Nothing for trusses is read with nTruss 0, so the loaded model matches the source with those
  // lists cleared.
  Model expected = model;
  expected.truss_code.clear();
  expected.truss_nodes.clear();
  expected.truss_tables.clear();
  EXPECT_TRUE(same_model(expected, m));
  release_model(m);

  // A table without points is valid.
  model = test::sample_v2_model();
  // A table of no points is just its nPoint of 0.
  test::add_truss_table(model, {});
  ASSERT_EQ(load(model, m), 1);
  EXPECT_TRUE(same_model(model, m));
  release_model(m);
}

TEST_F(LoaderTest, BodyBlockEdges) {
  // A body without faces is 8 bytes.
  Model model = test::minimal_model(0);
  test::add_body(model, 5, {{0, 1, 2}});
  const size_t one = model_file_bytes(model).size();
  test::add_body(model, 6, {});
  // A body without faces is its id and a zero face count.
  EXPECT_EQ(model_file_bytes(model).size(), one + 8);

  Model m;
  ASSERT_EQ(load(model, m), 1);
  EXPECT_TRUE(same_model(model, m));
  EXPECT_TRUE(m.bodies.at(1).body_faces.empty());
  release_model(m);

  // A file ending right after body_flag 0 is complete; after body_flag 1 it is not.
  Model flagged = test::minimal_model(0);
  flagged.body_flag = 1;
  std::vector<uint8_t> bytes = model_file_bytes(flagged);
  // Cut at 280, body_flag is the last value, so with body_flag 1 the loader needs nNodePair next
  // and fails there.
  bytes.resize(280);
  LoadDiagnostic diag;
  EXPECT_EQ(load(bytes, m, &diag), -1);
  EXPECT_EQ(diag.field, "nNodePair");

  // Cut inside a body's faces: the bodies after it hold no faces, all is released.
  model = test::sample_v2_model();
  bytes = model_file_bytes(model);
  // Body 2's faces are followed by nBodyPair, one pair and its two reals.
  bytes.resize(bytes.size() - 20 - 4);  // into the last face of body 2
  EXPECT_EQ(load(bytes, m, &diag), -1);
  EXPECT_EQ(diag.field, "body 2: body_faces");
  // The failure releases the bodies and everything else already loaded.
  EXPECT_TRUE(holds_no_storage(m));

  // Counts that only decide presence: 0 or below means no values.
  model = test::minimal_model(0);
  // With body_flag -3 the body block is still read, as the one body comes back; nNodePair -2 and
  // body_nface -1 read no values and are kept as read.
  model.body_flag = -3;
  model.nNodePair = -2;
  test::add_body(model, 7, {});
  model.bodies.edit()[0].body_nface = -1;
  ASSERT_EQ(load(model, m), 1);
  EXPECT_EQ(m.body_flag, -3);
  EXPECT_EQ(m.nNodePair, -2);
  EXPECT_TRUE(m.node_pairs.empty());
  ASSERT_EQ(m.bodies.size(), 1u);
  EXPECT_EQ(m.bodies.at(0).body_nface, -1);
  EXPECT_TRUE(m.bodies.at(0).body_faces.empty());
  release_model(m);
}

TEST_F(LoaderTest, CountsThatMustNotBeNegative) {
  struct Case {
    const char* field;
    std::function<void(Model&)> damage;
  };
  // Each of these counts sizes a list, so a negative value fails with "negative count"; counts
  // that only mark a block as present are in the next test.
  const Case cases[] = {
      {"nNodes", [](Model& m) { m.nNodes = -1; }},
      {"nSolid", [](Model& m) { m.nSolid = -1; }},
      {"nTrussTable", [](Model& m) { m.nTrussTable = -1; }},
      {"truss table 2: nPoint", [](Model& m) { m.truss_tables.edit()[1].nPoint = -1; }},
      {"nLoadStep", [](Model& m) { m.nLoadStep = -1; }},
      {"load step 2: nPoint", [](Model& m) { m.load_steps.edit()[1].nPoint = -1; }},
      {"load step 4: nItem", [](Model& m) { m.load_steps.edit()[3].nItem = -1; }},
      {"nLink", [](Model& m) { m.nLink = -1; }},
      {"link 2: nNode", [](Model& m) { m.links.edit()[1].nNode = -5; }},
      {"nGroup", [](Model& m) { m.nGroup = -1; }},
      {"nBody", [](Model& m) { m.nBody = -1; }},
      {"nBodyPair", [](Model& m) { m.nBodyPair = -1; }},
  };
  for (const Case& c : cases) {
    Model model = test::sample_v2_model();
    c.damage(model);
    Model m;
    LoadDiagnostic diag;
    EXPECT_EQ(load(model, m, &diag), -1) << c.field;
    EXPECT_EQ(diag.field, c.field);
    EXPECT_EQ(diag.reason, "negative count") << c.field;
    EXPECT_TRUE(holds_no_storage(m)) << c.field;
  }
}

TEST_F(LoaderTest, NegativePresenceCountsMeanAbsentBlocks) {
  Model model = test::sample_v1_model();
  model.nShell = -1;
  model.nGap = -4;
  model.nGap6 = -2;
  model.nTruss = -1;
  model.nTrussTable = 5;  // no tables without trusses
  test::add_group(model, test::make_group(9, {}, {}, {1.0f, 1.0f, 1.0f}));
  model.groups.edit()[0].nGroupSolid = -1;
  model.groups.edit()[0].nGroupShell = -3;
  Model m;
  ASSERT_EQ(load(model, m), 1);
  EXPECT_EQ(m.nShell, -1);
  EXPECT_EQ(m.nGap, -4);
  EXPECT_TRUE(m.shell_nodes.empty());
  EXPECT_TRUE(m.shell_prop01.empty());
  EXPECT_TRUE(m.gap_nodes.empty());
  EXPECT_TRUE(m.gap_prop4.empty());
  EXPECT_EQ(m.groups.at(0).nGroupSolid, -1);
  EXPECT_TRUE(m.groups.at(0).group_solids.empty());
  // nTrussTable 5 is kept but sizes nothing without trusses, and the step block is found right
  // after it.
  EXPECT_EQ(m.nLoadStep, 5);  // the step block was found where it is
  EXPECT_TRUE(same_model(model, m));
  release_model(m);
}

TEST_F(LoaderTest, KukanCount) {
  Model model = test::minimal_model(0);
  // Fills all kKukanSlots slots, 11 of them, with distinct values and steps.
  for (int32_t k = 0; k < kKukanSlots; ++k) test::add_kukan(model, k + 0.5, k + 1);
  Model m;
  ASSERT_EQ(load(model, m), 1);  // all 11 slots
  EXPECT_TRUE(same_model(model, m));
  release_model(m);

  model.nKukan = 12;
  LoadDiagnostic diag;
  EXPECT_EQ(load(model, m, &diag), -1);
  EXPECT_EQ(diag.reason, "nKukan 12 is above 11");
  // 260 is where nKukan sits in the minimal file: 40 + 208 + 4 + 8.
  EXPECT_EQ(diag.offset, 260);

  // A negative count reads no pairs and is kept as read.
  model = test::minimal_model(0);
  model.nKukan = -2;
  test::add_load_step(model, test::make_load_step(1, {}, {}));
  Model fresh;
  ASSERT_EQ(load(model, fresh), 1);
  EXPECT_EQ(fresh.nKukan, -2);
  // No pair is read, so kukan_step[0] reads 0.
  EXPECT_EQ(fresh.kukan_step[0], 0);
  EXPECT_EQ(fresh.nLoadStep, 1);
  release_model(fresh);
}

// Counts that the rest of the file cannot hold fail before any storage is taken.
// The files are 300 bytes long; offsets are those of the smallest file.
TEST_F(LoaderTest, HugeCountsInASmallFileFailFastWithoutStorage) {
  Model plain = test::minimal_model(0);
  Model trusses = test::minimal_model(0);  // 12 bytes of truss arrays: nTrussTable at 260
  trusses.nTruss = 1;
  test::size_arrays(trusses);
  Model bodies = test::minimal_model(0);  // nNodePair at 280, nBody 284, nBodyPair 288
  bodies.body_flag = 1;
  struct Case {
    const char* field;
    const Model& base;
    size_t at;
  };
  // Each field is the first array the patched count sizes: nNodes at 12 sizes node_xyz, nSolid at
  // 16 sizes solid_code1, nGap6 at 32 sizes gap6_nodes, and so on.
  const Case cases[] = {
      {"node_xyz", plain, 12},      {"solid_code1", plain, 16}, {"gap6_nodes", plain, 32},
      {"table_npoint", trusses, 260}, {"load_steps", plain, 264}, {"links", plain, 268},
      {"groups", plain, 272},       {"body_id", bodies, 284},   {"body_pairs", bodies, 288},
  };
  // Two billion could not be had anyway; twenty million could, and must not be.
  for (const int32_t count : {2000000000, 20000000}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.field) + " " + std::to_string(count);
      // Each run patches a fresh copy of the base file, so one case's count never carries into the
      // next.
      const std::vector<uint8_t> bytes = patched(model_file_bytes(c.base), c.at, count, 300);
      test::write_file(path_, bytes);
      const auto start = std::chrono::steady_clock::now();
      // The load runs in a child process; the child returns 0 when the load failed, and its memory
      // growth comes back in kB.
      const test::ChildRun run = test::in_child([&] {
        Model m;
        init_model(m);
        return load_model(path_.c_str(), m) == -1 ? 0 : 1;
      });
      // A load that did not fail, or a child that ended otherwise, gives -1, so the check below
      // fails.
      const long growth = run.status == 0 ? run.growth_kb : -1;
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_GE(growth, 0) << what << ": the load did not fail";
      // Checked only where test::kMemoryMeasured is set. The 8 MiB bound is far below the 240 MB
      // that twenty million nodes would take at 12 bytes each.
      if (test::kMemoryMeasured) {
        EXPECT_LT(growth, 8 * 1024) << what << ": kB taken";
      }
      EXPECT_LT(took, std::chrono::seconds(2)) << what;

      // Loads the same file again in-process to read the diagnostic.
      Model m;
      LoadDiagnostic diag;
      EXPECT_EQ(load(bytes, m, &diag), -1) << what;
      EXPECT_EQ(diag.field, c.field) << what;
      EXPECT_EQ(diag.reason, "cut short") << what;
      EXPECT_GT(diag.bytes_needed, diag.bytes_left) << what;
    }
  }
}

TEST_F(LoaderTest, FilesThatAreNoModelFiles) {
  Model m;
  init_model(m);
  LoadDiagnostic diag;
  // A missing file gives 0, not -1, and load_model without a diagnostic agrees.
  EXPECT_EQ(load_model_diagnosed(dir_.file("missing.BINP").c_str(), m, &diag), 0);
  EXPECT_EQ(diag.reason, "cannot open");
  EXPECT_EQ(load_model(dir_.file("missing.BINP").c_str(), m), 0);

  // A good magic and solver_type, then nothing.
  std::vector<uint8_t> bytes = model_file_bytes(test::minimal_model(0));
  // 12 bytes hold only the magic and solver_type, so the load stops at nNodes, at offset 12.
  EXPECT_EQ(load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), m, &diag), -1);
  EXPECT_EQ(diag.field, "nNodes");
  EXPECT_EQ(diag.offset, 12);

  bytes[3] = '2';  // "EXE200"
  EXPECT_EQ(load(bytes, m, &diag), -1);
  EXPECT_EQ(diag.field, "magic");
  EXPECT_EQ(diag.reason, "bad magic");

  // The last two bytes of the magic are not examined.
  bytes[3] = '1';
  bytes[6] = 0xff;
  bytes[7] = 'Q';
  ASSERT_EQ(load(bytes, m), 1);
  // The bytes that are not examined are still stored in the model's magic.
  EXPECT_EQ(m.magic[7], 'Q');
  release_model(m);

  // An empty file fails at the magic, its first field.
  EXPECT_EQ(load(std::vector<uint8_t>{}, m, &diag), -1);
  EXPECT_EQ(diag.field, "magic");
}

// A mapped file takes no storage of the loader's own; a file read into a
// buffer (the mapping refused) takes one request, and its failure leaves
// nothing held.
TEST_F(LoaderTest, StorageIsTakenOnlyForABufferedFile) {
  const Model model = test::sample_v2_model();
  test::write_file(path_, model_file_bytes(model));
  Model m;
  init_model(m);
  LoadSeams first_fails{1, false};
  // A mapped file needs no storage request, so a failing first request does not stop this load.
  ASSERT_EQ(load_model(path_.c_str(), m, first_fails), 1);
  EXPECT_TRUE(m.file.get()->mapped());
  EXPECT_TRUE(same_model(model, m));
  release_model(m);

  LoadSeams buffered_first_fails{1, true};
  LoadDiagnostic diag;
  // Read into a buffer, the load needs one request; with that request failing, the load reports
  // the file cannot be read and holds nothing.
  EXPECT_EQ(load_model_diagnosed(path_.c_str(), m, &diag, &buffered_first_fails), -1);
  EXPECT_EQ(diag.reason, "cannot be read");
  EXPECT_TRUE(holds_no_storage(m));
  LoadSeams buffered{0, true};
  ASSERT_EQ(load_model(path_.c_str(), m, buffered), 1);
  EXPECT_FALSE(m.file.get()->mapped());
  EXPECT_TRUE(same_model(model, m));
  release_model(m);
}

// Each record read holds only what the file gives it: a list the file leaves
// empty stays empty, and a load step that is not a directional force holds
// both dir values 0, whatever the Model it was written from held there.
TEST_F(LoaderTest, RecordsHoldOnlyWhatTheFileGives) {
  Model model = test::minimal_model(0);
  // These kinds include -1, and none of them is 3, so no loaded step may hold dir values.
  for (int32_t kind : {0, 1, 2, -1}) {
    LoadStep step = test::make_load_step(kind, {}, {});
    step.dir[0] = 7;
    step.dir[1] = 8;
    test::add_load_step(model, std::move(step));
  }
  test::add_link(model, test::make_link({}, {1, 0, 1, 0, 1, 0}));
  test::add_link(model, test::make_link({3}, {0, 0, 0, 0, 0, 1}));
  test::add_group(model, test::make_group(5, {}, {}, {1.0f, 2.0f, 3.0f}));
  Model m;
  ASSERT_EQ(load(model, m), 1);
  ASSERT_EQ(m.nLoadStep, 4);
  ASSERT_EQ(m.load_steps.size(), 4u);
  for (const LoadStep& s : m.load_steps) {
    // The OR is 0 only when both dir values are 0.
    EXPECT_EQ(s.dir[0] | s.dir[1], 0) << "kind " << s.kind;
    EXPECT_TRUE(all_empty(s.point_a, s.point_b, s.item_node)) << "kind " << s.kind;
  }
  ASSERT_EQ(m.nLink, 2);
  EXPECT_TRUE(m.links.at(0).link_nodes.empty());
  EXPECT_EQ(m.links.at(1).link_nodes.size(), 1u);
  ASSERT_EQ(m.nGroup, 1);
  EXPECT_TRUE(all_empty(m.groups.at(0).group_solids, m.groups.at(0).group_shells));
  release_model(m);

  // Lists of no records hold no storage.
  ASSERT_EQ(load(test::minimal_model(1), m), 1);
  EXPECT_TRUE(all_empty(m.load_steps, m.links, m.groups));
  EXPECT_EQ(m.nLoadStep | m.nLink | m.nGroup, 0);
  release_model(m);
}

TEST_F(LoaderTest, ReleaseEmptiesEverythingAndKeepsTheCounts) {
  Model m;
  ASSERT_EQ(load(test::sample_v2_model(), m), 1);
  release_model(m);
  EXPECT_TRUE(holds_no_storage(m));
  EXPECT_EQ(m.file.get(), nullptr);  // the file is let go
  // The counts stay as loaded (12 nodes, 4 steps, 2 bodies) while every array is emptied;
  // nTrussTable is the one that reads 0.
  EXPECT_EQ(m.nNodes, 12);
  EXPECT_EQ(m.nLoadStep, 4);
  EXPECT_EQ(m.nBody, 2);
  EXPECT_EQ(m.nTrussTable, 0);
  release_model(m);  // releasing again does nothing
  EXPECT_TRUE(holds_no_storage(m));
}

TEST_F(LoaderTest, WriterRefusesArraysShorterThanTheirCounts) {
  const std::vector<std::function<void(Model&)>> damages = {
      [](Model& m) { m.node_xyz.edit().pop_back(); },
      [](Model& m) { m.shell_prop12.edit().pop_back(); },
      [](Model& m) { m.truss_tables.edit()[1].table_points.edit().pop_back(); },
      [](Model& m) { m.nTrussTable = 3; },
      [](Model& m) { m.load_steps.edit()[3].item_val1.edit().pop_back(); },
      [](Model& m) { m.load_steps.edit()[2].item_val1.clear(); },  // no pressure value
      [](Model& m) { m.nLink = 3; },
      [](Model& m) { m.groups.edit()[2].group_shells.edit().pop_back(); },
      [](Model& m) { m.bodies.edit()[1].body_faces.edit().pop_back(); },
      [](Model& m) { m.body_pair_r2.clear(); },
  };
  for (size_t i = 0; i < damages.size(); ++i) {
    Model model = test::sample_v2_model();
    damages[i](model);
    // out starts with two bytes so the test can see that a refused model leaves it untouched, not
    // cleared or half written.
    std::vector<uint8_t> out = {7, 7};
    EXPECT_EQ(encode_model(model, out), -1) << "damage " << i;
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 7})) << "damage " << i;
  }
}

TEST(ModelFixtures, SolidsOfTheV2BoxArePositivelyOriented) {
  const Model m = test::sample_v2_model();
  ASSERT_EQ(m.nSolid, 12);
  for (int32_t e = 0; e < m.nSolid; ++e) {
    float p[4][3];
    for (int q = 0; q < 4; ++q) {
      // Four zero-based node indices per solid, and three coordinates per node.
      const auto n = static_cast<size_t>(m.solid_nodes[static_cast<size_t>(4 * e + q)]);
      for (int a = 0; a < 3; ++a) p[q][a] = m.node_xyz[3 * n + static_cast<size_t>(a)];
    }
    float u[3], v[3], w[3];
    for (int a = 0; a < 3; ++a) {
      u[a] = p[1][a] - p[0][a];
      v[a] = p[2][a] - p[0][a];
      w[a] = p[3][a] - p[0][a];
    }
    // The triple product (u × v) · w is six times the tetrahedron's signed volume, positive when
    // u, v and w form a right-handed set.
    const float volume6 = (u[1] * v[2] - u[2] * v[1]) * w[0] + (u[2] * v[0] - u[0] * v[2]) * w[1] +
                          (u[0] * v[1] - u[1] * v[0]) * w[2];
    EXPECT_GT(volume6, 0.0f) << "solid " << e;
    EXPECT_FLOAT_EQ(volume6, 8.0f) << "solid " << e;  // a sixth of a 1 x 2 x 4 brick, times 6
  }
}

// Where a damaged file stops the load: offsets worked out from the layout.
TEST_F(LoaderTest, DiagnosticNamesTheFieldAndOffset) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> file;
    int64_t offset;
    const char* field;
    const char* reason;
    int64_t needed;
    int64_t left;
  };
  // A cut of 0 keeps the whole file.
  auto bytes_of = [](const Model& m, size_t cut = 0) {
    std::vector<uint8_t> b = model_file_bytes(m);
    if (cut > 0) b.resize(cut);
    return b;
  };
  // Offsets come from the minimal 280-byte layout: nRubb at 20, the element block from 40,
  // nLoadStep at 264 followed by the steps, nLink, nGroup and body_flag. bytes_needed is the least
  // the count demands, 2000000000 × 12 = 24000000000 for nodes or for 12-byte steps. bytes_left
  // runs from the field's offset to the end of the file, and errors that are not cuts report 0
  // needed.
  const Case cases[] = {
      {"header cut inside nRubb", [&] { return bytes_of(test::minimal_model(0), 22); }, 20,
       "nRubb", "cut short", 4, 2},
      {"nodes the file cannot hold",
       [&] { return patched(bytes_of(test::minimal_model(0)), 12, 2000000000); },
       40, "node_xyz", "cut short", 24000000000, 240},
      {"third load step of kind 4",
       [&] {
         Model m = test::minimal_model(0);  // steps of 12 bytes from offset 268
         for (int32_t kind : {0, 1, 4}) test::add_load_step(m, test::make_load_step(kind, {}, {}));
         // The third step starts at 268 + 24 = 292, and the 24 bytes left are that step plus
         // nLink, nGroup and body_flag.
         return bytes_of(m);
       },
       292, "load step 3: kind", "load step kind 4 is above 3", 0, 24},
      {"second link cut in its nodes",
       [&] {
         Model m = test::minimal_model(0);  // link 1 takes 68 bytes from 272
         test::add_link(m, test::make_link({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}));
         test::add_link(m, test::make_link({1, 2, 3}, {}));
         // Link 2 starts at 340 and its nodes at 344 need 12 bytes; the cut at 350 leaves 6.
         return bytes_of(m, 350);
       },
       344, "link 2: link_nodes", "cut short", 12, 6},
      {"first group cut in its solids",
       [&] {
         Model m = test::minimal_model(0);
         test::add_group(m, test::make_group(1, {0, 1}, {}, {}));
         // Group 1 at 276 takes 4 + 8 + 12 = 24 bytes before its solids at 300, whose two entries
         // need 8.
         return bytes_of(m, 304);
       },
       300, "group 1: group_solids", "cut short", 8, 4},
      {"fourth body cut in its faces",
       [&] {
         Model m = test::minimal_model(0);  // bodies from 288, 8 bytes each without faces
         for (int32_t id : {1, 2, 3}) test::add_body(m, id, {});
         test::add_body(m, 4, {{0, 1, 2}, {1, 2, 3}});
         // Three faceless bodies end at 312 and body 4's id and count at 320; its two faces need
         // 24 bytes, with 10 left.
         return bytes_of(m, 330);
       },
       320, "body 4: body_faces", "cut short", 24, 10},
      {"no body_flag", [&] { return bytes_of(test::minimal_model(0), 276); }, 276, "body_flag",
       "cut short", 4, 0},
      {"nTrussTable negative with trusses",
       [&] {
         Model m = test::minimal_model(0);
         m.nTruss = 1;
         test::size_arrays(m);
         m.nTrussTable = -1;
         // The truss arrays push nTrussTable to 260, and the 292-byte file leaves 32 bytes from
         // there.
         return bytes_of(m);
       },
       260, "nTrussTable", "negative count", 0, 32},
      {"load steps the file cannot hold",
       [&] { return patched(bytes_of(test::minimal_model(0)), 264, 2000000000); },
       268, "load_steps", "cut short", 24000000000, 12},
  };
  for (const Case& c : cases) {
    Model m;
    LoadDiagnostic diag;
    EXPECT_EQ(load(c.file(), m, &diag), -1) << c.what;
    EXPECT_EQ(diag.offset, c.offset) << c.what;
    EXPECT_EQ(diag.field, c.field) << c.what;
    EXPECT_EQ(diag.reason, c.reason) << c.what;
    EXPECT_EQ(diag.bytes_needed, c.needed) << c.what;
    EXPECT_EQ(diag.bytes_left, c.left) << c.what;
  }
}

}  // namespace
}  // namespace mkdeck

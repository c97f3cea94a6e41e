// Writes the model files the Python tests use, with the project's own
// model-file writer, into the folder given:
//
//   make_fixtures DIR
//
// minimal_v1/v2: all counts 0 (280 bytes); sample_v1/v2: every card family;
// box_v1_2, box_v2_3: the bundled examples' boxes; box_v2_30: a larger box for
// the tests that check that nothing is copied; and files at the edges of the
// layout (negative counts that only mean "absent", tables without trusses, an
// empty body block, empty records, a kind-2 step without items).
#include <cstdio>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "tools/box_model.h"

using namespace mkdeck;

namespace {

bool write(const std::string& dir, const char* name, const Model& m) {
  const std::string path = dir + "/" + name;
  if (save_model(m, path.c_str()) != 1) {
    std::fprintf(stderr, "make_fixtures: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

Model box(int32_t n, int32_t solver_type) {
  Model m;
  if (make_box_model(n, solver_type, m) != 1) std::fprintf(stderr, "make_fixtures: no storage\n");
  return m;
}

// Counts that only decide whether a block is present, negative; trusses 0 but
// three tables announced; the last two magic bytes set.
Model negative_counts() {
  Model m = test::minimal_model(1);
  m.magic[6] = 'x';
  m.magic[7] = '\x7f';
  m.nShell = -2;
  m.nGap = -1;
  m.nGap6 = -7;
  m.nTruss = 0;
  m.nTrussTable = 3;
  m.nKukan = -4;
  return m;
}

// An empty body block, an empty group and link, a pressure step without items.
Model empty_records() {
  Model m = test::minimal_model(1);
  test::add_group(m, test::make_group(5, {}, {}, {0.5f, 0.25f, -1.0f}));
  test::add_link(m, test::make_link({}, {1, 0, 1, 0, 1, 0}));
  LoadStep step = test::make_load_step(2, {}, {});
  step.item_val1 = {3.25f};
  test::add_load_step(m, step);
  m.body_flag = -3;
  m.nBody = 0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = write(dir, "minimal_v1.binp", test::minimal_model(0)) &&
            write(dir, "minimal_v2.binp", test::minimal_model(1)) &&
            write(dir, "sample_v1.binp", test::sample_v1_model()) &&
            write(dir, "sample_v2.binp", test::sample_v2_model()) &&
            write(dir, "box_v1_2.binp", box(2, 0)) && write(dir, "box_v2_3.binp", box(3, 1)) &&
            write(dir, "box_v2_30.binp", box(30, 1)) && write(dir, "negative_counts.binp", negative_counts()) &&
            write(dir, "empty_records.binp", empty_records());
  return ok ? 0 : 1;
}

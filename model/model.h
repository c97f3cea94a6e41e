// model/: the model file, its one description (model/layout.h), the loader and
// the in-memory Model with its records, and the model-file writer.
//
// A Model is one plain structure of header counts, arrays, control values and
// record lists. A loaded Model's arrays and records are views of its model
// file, which the Model holds mapped (or read whole) until release_model; a
// Model built in memory holds values of its own. Node and element references
// are 0-based, as in the file.
#pragma once

#include <cstdint>
#include <memory>

#include "model/array.h"
#include "model/model_file_image.h"

namespace mkdeck {

// One load step: its table of points and its items (nodes) with their values.
// The value arrays hold what the file holds: all six with nItem values for
// kinds below 2; for kind 2 item_val1 holds the step's one pressure value
// (whatever nItem is) and the others nothing; for kind 3 item_val1 holds nItem
// magnitudes and the others nothing. item_value() reads a value slot as the
// conversions see it, 0 where the file holds none.
struct LoadStep {
  int32_t kind = 0;  // 0 force, 1 displacement, 2 pressure, 3 directional force
  int32_t nPoint = 0;
  Array<double> point_a;
  Array<double> point_b;
  int32_t nItem = 0;
  int32_t dir[2] = {0, 0};  // kind 3 only
  Array<int32_t> item_node;
  Array<float> item_val1;
  Array<float> item_val2;
  Array<float> item_val3;
  Array<float> item_val4;
  Array<float> item_val5;
  Array<float> item_val6;
};

// Value `value` (1 to 6) of item `item` of a load step: kind 2 has its pressure
// in value 1 of item 0, kind 3 a magnitude in value 1 of every item; every other
// slot of those kinds is 0.
float item_value(const LoadStep& step, int value, size_t item);

struct Link {
  int32_t nNode = 0;
  Array<int32_t> link_nodes;
  int32_t dof[6] = {0, 0, 0, 0, 0, 0};
};

struct ElementGroup {
  int32_t tag = 0;
  int32_t nGroupSolid = 0;
  int32_t nGroupShell = 0;
  float vel[3] = {0.0f, 0.0f, 0.0f};
  Array<int32_t> group_solids;
  Array<int32_t> group_shells;
};

// A truss table: nPoint points, each its value a then its value b.
struct TrussTable {
  int32_t nPoint = 0;
  Array<double> table_points;  // a, b pairs
};

// A body of the body block and its surface faces.
struct Body {
  int32_t body_id = 0;
  int32_t body_nface = 0;
  Array<int32_t> body_faces;  // 3 node indices per face
};

inline constexpr int kKukanSlots = 11;

// The model file a loaded Model views. A copy of a Model holds values of its
// own and no file: copying this reference gives an empty one.
class ModelFileRef {
 public:
  ModelFileRef() = default;
  explicit ModelFileRef(std::unique_ptr<ModelFileImage> image) : image_(std::move(image)) {}
  ModelFileRef(const ModelFileRef&) noexcept {}
  ModelFileRef& operator=(const ModelFileRef&) noexcept { return *this; }
  ModelFileRef(ModelFileRef&&) noexcept = default;
  ModelFileRef& operator=(ModelFileRef&&) noexcept = default;

  const ModelFileImage* get() const { return image_.get(); }
  void reset() { image_.reset(); }

 private:
  std::unique_ptr<ModelFileImage> image_;
};

struct Model {
  // The file the arrays and records below view; empty for a Model built in
  // memory. Declared first, so that it goes last.
  ModelFileRef file;

  // Header.
  char magic[8] = {};
  int32_t solver_type = 0;
  int32_t nNodes = 0;
  int32_t nSolid = 0;
  int32_t nRubb = 0;
  int32_t nShell = 0;
  int32_t nGap = 0;
  int32_t nGap6 = 0;
  int32_t nTruss = 0;

  // Element arrays.
  Array<float> node_xyz;        // 3 per node
  Array<int32_t> solid_code1;   // 1 per solid
  Array<int32_t> solid_code2;   // 1 per solid
  Array<int32_t> solid_nodes;   // 4 per solid
  Array<int32_t> shell_code1;   // 1 per shell
  Array<int32_t> shell_code2;   // 1 per shell
  Array<int32_t> shell_nodes;   // 3 per shell
  Array<float> shell_param;     // 1 per shell
  Array<int32_t> gap_nodes;     // 2 per gap
  Array<float> gap_param;       // 1 per gap
  Array<float> gap_vec;         // 3 per gap
  Array<int32_t> gap6_nodes;    // 6 per six-node gap
  Array<int32_t> gap6_word1;    // 1 per six-node gap
  Array<int32_t> gap6_word2;    // 1 per six-node gap
  Array<int32_t> truss_code;    // 1 per truss
  Array<int32_t> truss_nodes;   // 2 per truss

  // Control values, copied out of the file. Declared in the Model's order, in
  // which prplt_d1 comes after prplt_r; model/layout.h gives the file's order.
  int32_t cntrl_i2 = 0;
  int32_t cntrl_digits[3] = {0, 0, 0};
  int32_t cntrl_i3 = 0;
  double cntrl_e = 0.0;
  int32_t cntlp_i1 = 0;
  int32_t cntlp_i2 = 0;
  int32_t prplt_d2 = 0;
  int32_t prplt_i = 0;
  double prplt_r = 0.0;
  int32_t prplt_d1 = 0;
  int32_t cntrl_i10 = 0;
  int32_t cntrl_d1 = 0;
  int32_t cntrl_i8 = 0;
  int32_t cntr3_i7 = 0;
  int32_t cntr3_i8 = 0;
  int32_t cntrl_d2 = 0;
  int32_t cntrl_fa = 0;
  double cntrl_fb = 0.0;
  float cntrl_e3 = 0.0f;
  float cntrl_fc = 0.0f;
  float cntr2_r = 0.0f;
  int32_t cntr2_i1 = 0;
  int32_t cntr2_i2 = 0;
  int32_t cntr2_i3 = 0;
  int32_t cntr2_i4 = 0;
  int32_t cntr2_i5 = 0;
  int32_t cntr3_values[6] = {0, 0, 0, 0, 0, 0};
  int32_t prpl2_digits[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int32_t prpl2_i = 0;
  int32_t restart_flag = 0;

  // Property arrays; prop07 is an integer array, the others real32.
  Array<float> solid_prop01, solid_prop02, solid_prop03, solid_prop04, solid_prop05,
      solid_prop06;
  Array<int32_t> solid_prop07;
  Array<float> solid_prop08, solid_prop09, solid_prop10, solid_prop11, solid_prop12;
  Array<float> shell_prop01, shell_prop02, shell_prop03, shell_prop04, shell_prop05,
      shell_prop06;
  Array<int32_t> shell_prop07;
  Array<float> shell_prop08, shell_prop09, shell_prop10, shell_prop11, shell_prop12;
  Array<float> gap_props;  // 3 per gap
  Array<float> gap_prop4;  // 1 per gap

  // Truss tables (in the file only when nTruss > 0).
  int32_t nTrussTable = 0;
  RecordList<TrussTable> truss_tables;

  // Step block.
  double reserved_real = 0.0;
  int32_t nKukan = 0;
  double kukan_value[kKukanSlots] = {};
  int32_t kukan_step[kKukanSlots] = {};
  int32_t nLoadStep = 0;
  RecordList<LoadStep> load_steps;
  int32_t nLink = 0;
  RecordList<Link> links;
  int32_t nGroup = 0;
  RecordList<ElementGroup> groups;

  // Body block.
  int32_t body_flag = 0;
  int32_t nNodePair = 0;
  Array<int32_t> node_pairs;  // 2 per pair
  int32_t nBody = 0;
  RecordList<Body> bodies;
  int32_t nBodyPair = 0;
  Array<int32_t> body_pairs;  // 2 per pair
  Array<float> body_pair_r1;
  Array<float> body_pair_r2;
};

// Frees an owned array (or ends a view) and leaves the reference empty; an
// empty one is left alone.
template <class T>
void free_ref(Array<T>& ref) {
  ref.clear();
}
template <class T>
void free_ref(std::vector<T>& ref) {
  std::vector<T>().swap(ref);
}

void init_model(Model& model);
// 1 loaded, 0 the file could not be opened, -1 not a valid model file or no storage.
// After -1 the Model has already been released.
int load_model(const char* in_name, Model& model);
// The same with a load's test seams (LoadSeams, model/model_file_image.h): a
// load takes storage only for a file that it reads into a buffer (one
// request, or one per doubling of a stream's buffer).
int load_model(const char* in_name, Model& model, LoadSeams& seams);
// Empties every array and list and lets go of the model file.
void release_model(Model& model);
// False when the model file a loaded Model views was changed under the run
// (cut shorter, or its records no longer read as they did when it was loaded):
// the values read since may be zeros or other values than the file held when
// it was checked, and a conversion must fail. Always true for a Model built in
// memory.
bool model_file_intact(const Model& model);

}  // namespace mkdeck

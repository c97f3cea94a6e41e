// model/: the model file reader and the in-memory Model with its records.
//
// A Model is one plain structure of header counts, owned arrays, control values
// and record lists. Node and element references are 0-based, as in the file.
// Every array is an owning container; an empty container is an empty reference.
#pragma once

#include <cstdint>
#include <vector>

namespace mkdeck {

// One load step: its table of points and its items (nodes) with their values.
struct LoadStep {
  int32_t kind = 0;    // 0 force, 1 displacement, 2 pressure, 3 directional force
  int32_t nPoint = 0;
  std::vector<double> point_a;
  std::vector<double> point_b;
  int32_t nItem = 0;
  int32_t dir[2] = {0, 0};  // kind 3 only
  std::vector<int32_t> item_node;
  std::vector<float> item_val1;
  std::vector<float> item_val2;
  std::vector<float> item_val3;
  std::vector<float> item_val4;
  std::vector<float> item_val5;
  std::vector<float> item_val6;
};

struct Link {
  int32_t nNode = 0;
  std::vector<int32_t> link_nodes;
  int32_t dof[6] = {0, 0, 0, 0, 0, 0};
};

struct ElementGroup {
  int32_t tag = 0;
  int32_t nGroupSolid = 0;
  int32_t nGroupShell = 0;
  float vel[3] = {0.0f, 0.0f, 0.0f};
  std::vector<int32_t> group_solids;
  std::vector<int32_t> group_shells;
};

inline constexpr int kKukanSlots = 11;

struct Model {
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
  std::vector<float> node_xyz;        // 3 per node
  std::vector<int32_t> solid_code1;   // 1 per solid
  std::vector<int32_t> solid_code2;   // 1 per solid
  std::vector<int32_t> solid_nodes;   // 4 per solid
  std::vector<int32_t> shell_code1;   // 1 per shell
  std::vector<int32_t> shell_code2;   // 1 per shell
  std::vector<int32_t> shell_nodes;   // 3 per shell
  std::vector<float> shell_param;     // 1 per shell
  std::vector<int32_t> gap_nodes;     // 2 per gap
  std::vector<float> gap_param;       // 1 per gap
  std::vector<float> gap_vec;         // 3 per gap
  std::vector<int32_t> gap6_nodes;    // 6 per six-node gap
  std::vector<int32_t> gap6_word1;    // 1 per six-node gap
  std::vector<int32_t> gap6_word2;    // 1 per six-node gap
  std::vector<int32_t> truss_code;    // 1 per truss
  std::vector<int32_t> truss_nodes;   // 2 per truss

  // Control values (declared order; prplt_d1 sits after prplt_r here, while the
  // file stores it after cntr3_values).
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
  std::vector<float> solid_prop01, solid_prop02, solid_prop03, solid_prop04, solid_prop05,
      solid_prop06;
  std::vector<int32_t> solid_prop07;
  std::vector<float> solid_prop08, solid_prop09, solid_prop10, solid_prop11, solid_prop12;
  std::vector<float> shell_prop01, shell_prop02, shell_prop03, shell_prop04, shell_prop05,
      shell_prop06;
  std::vector<int32_t> shell_prop07;
  std::vector<float> shell_prop08, shell_prop09, shell_prop10, shell_prop11, shell_prop12;
  std::vector<float> gap_props;  // 3 per gap
  std::vector<float> gap_prop4;  // 1 per gap

  // Truss tables (held only when nTruss > 0).
  int32_t nTrussTable = 0;
  std::vector<int32_t> table_npoint;
  std::vector<std::vector<double>> table_points;  // per table: a, b pairs

  // Step block.
  double reserved_real = 0.0;
  int32_t nKukan = 0;
  double kukan_value[kKukanSlots] = {};
  int32_t kukan_step[kKukanSlots] = {};
  int32_t nLoadStep = 0;
  std::vector<LoadStep> load_steps;
  int32_t nLink = 0;
  std::vector<Link> links;
  int32_t nGroup = 0;
  std::vector<ElementGroup> groups;

  // Body block.
  int32_t body_flag = 0;
  int32_t nNodePair = 0;
  std::vector<int32_t> node_pairs;  // 2 per pair
  int32_t nBody = 0;
  std::vector<int32_t> body_id;
  std::vector<int32_t> body_nface;
  std::vector<std::vector<int32_t>> body_faces;  // per body: 3 per face
  int32_t nBodyPair = 0;
  std::vector<int32_t> body_pairs;  // 2 per pair
  std::vector<float> body_pair_r1;
  std::vector<float> body_pair_r2;
};

// Frees an owned array and leaves the reference empty; an empty one is left alone.
template <class T>
void free_ref(std::vector<T>& ref) {
  std::vector<T>().swap(ref);
}

void init_model(Model& model);
// 1 loaded, 0 the file could not be opened, -1 not a valid model file or no storage.
// After -1 the Model has already been released.
int load_model(const char* in_name, Model& model);
void release_model(Model& model);
int alloc_load_steps(Model& model, int32_t count);
int alloc_links(Model& model, int32_t count);
int alloc_groups(Model& model, int32_t count);

}  // namespace mkdeck

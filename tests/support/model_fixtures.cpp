/*
 * Builds fixed test Models and compares two Models through their file image. The samples start
 * from minimal_model and set every control value. They lay out the corner nodes of a row of bricks
 * and split each brick into positively oriented tetrahedra. Records are then appended through the
 * add_* helpers, which keep each count equal to the size of its list. same_model turns both Models
 * into a list of fields with FieldLister, which walks the file layout and keeps each field's path,
 * value type and raw bytes. It compares the two lists in order and prints each differing value
 * through value_text.
 */
#include "support/model_fixtures.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

#include "model/completion.h"
#include "model/layout.h"
#include "model/model_file_writer.h"

namespace mkdeck::test {
namespace {

// Every control value different and non-zero where a one-digit field allows it.
void set_controls(Model& m) {
  m.cntrl_i2 = 4;
  m.cntrl_digits[0] = 2;
  m.cntrl_digits[1] = 3;
  m.cntrl_digits[2] = 4;
  m.cntrl_i3 = 12;
  m.cntrl_e = 0.001;
  m.cntlp_i1 = 21;
  m.cntlp_i2 = 22;
  m.prplt_d2 = 6;
  m.prplt_i = 345;
  m.prplt_r = 1.25e-3;
  m.prplt_d1 = 7;
  m.cntrl_i10 = 1000000;
  m.cntrl_d1 = 8;
  m.cntrl_i8 = 50000;
  m.cntr3_i7 = 17;
  m.cntr3_i8 = 18;
  m.cntrl_d2 = 9;
  m.cntrl_fa = 100;
  m.cntrl_fb = 2500.0;
  m.cntrl_e3 = 0.5f;
  m.cntrl_fc = 1.5f;
  m.cntr2_r = 0.25f;
  m.cntr2_i1 = 1234;
  m.cntr2_i2 = 31;
  m.cntr2_i3 = 32;
  m.cntr2_i4 = 333;
  m.cntr2_i5 = 1;
  for (int k = 0; k < 6; ++k) m.cntr3_values[k] = k + 1;
  // cntr3_values become 1..6; prpl2_digits cycle 1..9 and then 1..4 for k = 9..12, so each one
  // stays a single non-zero digit.
  for (int k = 0; k < 13; ++k) m.prpl2_digits[k] = k % 9 + 1;
  m.prpl2_i = 456;
  m.restart_flag = 0;
}

// Nodes of a box of nx x 1 x 1 bricks: node i + (nx + 1) * (j + 2 k) at
// (10 + i, 20 + 2 j, 30 + 4 k).
int32_t grid_node(int32_t nx, int32_t i, int32_t j, int32_t k) { return i + (nx + 1) * (j + 2 * k); }

void set_grid_nodes(Model& m, int32_t nx) {
  // There are four rows of nx + 1 nodes (j and k each 0 or 1): nx 1 gives 8 nodes and nx 2 gives
  // 12.
  m.nNodes = (nx + 1) * 4;
  std::vector<float>& xyz = m.node_xyz.edit();
  // Sizes the array to three coordinates per node; the loops below reach every index from 0 to
  // nNodes - 1 once through grid_node.
  xyz.assign(static_cast<size_t>(3 * m.nNodes), 0.0f);
  for (int32_t k = 0; k < 2; ++k) {
    for (int32_t j = 0; j < 2; ++j) {
      for (int32_t i = 0; i <= nx; ++i) {
        const size_t n = static_cast<size_t>(grid_node(nx, i, j, k));
        xyz[3 * n] = 10.0f + static_cast<float>(i);
        xyz[3 * n + 1] = 20.0f + 2.0f * static_cast<float>(j);
        xyz[3 * n + 2] = 30.0f + 4.0f * static_cast<float>(k);
      }
    }
  }
}

// Returns the scalar triple product (u x v) . w of the edges from t[0] to t[1], t[2] and t[3],
// which is six times the signed volume. For t = {0, 1, 3, 7} with nx 1, u = (1,0,0), v = (1,2,0),
// w = (1,2,4), so u x v = (0,0,2) and the result is 8.
double orientation(const Model& m, const std::array<int32_t, 4>& t) {
  // Reads coordinate `axis` of vertex q of t from the flat xyz array, three floats per node.
  auto p = [&](int q, int axis) {
    return static_cast<double>(m.node_xyz[3 * static_cast<size_t>(t[static_cast<size_t>(q)]) +
                                          static_cast<size_t>(axis)]);
  };
  double u[3], v[3], w[3];
  for (int a = 0; a < 3; ++a) {
    u[a] = p(1, a) - p(0, a);
    v[a] = p(2, a) - p(0, a);
    w[a] = p(3, a) - p(0, a);
  }
  return (u[1] * v[2] - u[2] * v[1]) * w[0] + (u[2] * v[0] - u[0] * v[2]) * w[1] +
         (u[0] * v[1] - u[1] * v[0]) * w[2];
}

// The six tetrahedra of brick `b` along its main diagonal, one per order of the
// three axes; neighbouring bricks split this way share their faces' diagonals.
std::vector<std::array<int32_t, 4>> brick_tets(const Model& m, int32_t nx, int32_t b) {
  // Each order steps from corner (b,0,0) to (b+1,1,1), one axis at a time, so all six tetrahedra
  // share that diagonal; order {0,1,2} with nx 1, b 0 visits nodes 0, 1, 3, 7.
  static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  std::vector<std::array<int32_t, 4>> tets;
  for (const auto& order : kOrders) {
    int32_t at[3] = {b, 0, 0};
    std::array<int32_t, 4> t{};
    t[0] = grid_node(nx, at[0], at[1], at[2]);
    for (int s = 0; s < 3; ++s) {
      ++at[order[s]];
      t[static_cast<size_t>(s) + 1] = grid_node(nx, at[0], at[1], at[2]);
    }
    // Swapping two vertices flips the sign of the triple product, so every stored tetrahedron
    // comes out positive; no tetrahedron of a brick has zero volume.
    if (orientation(m, t) < 0) std::swap(t[2], t[3]);
    tets.push_back(t);
  }
  return tets;
}

void set_solids(Model& m, const std::vector<std::array<int32_t, 4>>& tets, int32_t rubber) {
  m.nSolid = static_cast<int32_t>(tets.size());
  m.nRubb = rubber;
  m.solid_nodes.clear();
  for (const auto& t : tets) m.solid_nodes.append(t.begin(), t.end());
  const size_t n = tets.size();
  m.solid_code1.resize(n);
  m.solid_code2.resize(n);
  // Slot 6 is null because prop07 is an integer array that is filled with codes below; the null
  // slot keeps kk equal to the property number minus one for the eleven real arrays.
  Array<float>* props[12] = {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03,
                                   &m.solid_prop04, &m.solid_prop05, &m.solid_prop06,
                                   nullptr,         &m.solid_prop08, &m.solid_prop09,
                                   &m.solid_prop10, &m.solid_prop11, &m.solid_prop12};
  for (int kk = 0; kk < 12; ++kk) {
    if (props[kk] != nullptr) props[kk]->resize(n);
  }
  m.solid_prop07.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // r cycles 0, 1, 2, so neighbouring solids differ: solid 4 gets code1 2, code2 5 and prop07 8.
    const int32_t r = static_cast<int32_t>(i % 3);
    m.solid_code1.edit()[i] = 1 + r;
    m.solid_code2.edit()[i] = 4 + r;
    m.solid_prop07.edit()[i] = 7 + r;
    for (int kk = 0; kk < 12; ++kk) {
      // Real property kk of solid i is 100 (kk + 1) + i; for example solid_prop03 of solid 2 is
      // 302, so a value written to the wrong column or row shows.
      if (props[kk] != nullptr) props[kk]->edit()[i] = static_cast<float>(100 * (kk + 1) + static_cast<int>(i));
    }
  }
}

void set_shells(Model& m, const std::vector<Face>& faces) {
  m.nShell = static_cast<int32_t>(faces.size());
  const size_t n = faces.size();
  m.shell_nodes.clear();
  for (const auto& f : faces) m.shell_nodes.append(f.begin(), f.end());
  m.shell_code1.resize(n);
  m.shell_code2.resize(n);
  m.shell_param.resize(n);
  Array<float>* props[12] = {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03,
                                   &m.shell_prop04, &m.shell_prop05, &m.shell_prop06,
                                   nullptr,         &m.shell_prop08, &m.shell_prop09,
                                   &m.shell_prop10, &m.shell_prop11, &m.shell_prop12};
  for (int kk = 0; kk < 12; ++kk) {
    if (props[kk] != nullptr) props[kk]->resize(n);
  }
  m.shell_prop07.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const int32_t r = static_cast<int32_t>(i % 3);
    // The codes run downward from those of the solids: shell 1 gets code1 6, code2 2, prop07 5 and
    // param 0.75.
    m.shell_code1.edit()[i] = 7 - r;
    m.shell_code2.edit()[i] = 3 - r;
    m.shell_prop07.edit()[i] = 4 + r;
    m.shell_param.edit()[i] = 0.5f + 0.25f * static_cast<float>(i);
    for (int kk = 0; kk < 12; ++kk) {
      if (props[kk] != nullptr) {
        // The extra 50 keeps shell values apart from solid values: shell_prop01 of shell 1 is 151,
        // while solid 1 has 101.
        props[kk]->edit()[i] = static_cast<float>(100 * (kk + 1) + 50 + static_cast<int>(i));
      }
    }
  }
}

// Item values k of item j: sign * (k + (j + 1) / 8), every one different.
void fill_values(LoadStep& s, float sign, int arrays) {
  Array<float>* vals[6] = {&s.item_val1, &s.item_val2, &s.item_val3,
                           &s.item_val4, &s.item_val5, &s.item_val6};
  for (int k = 0; k < arrays; ++k) {
    // Writes only the entries each array already holds, so an array that make_load_step left empty
    // for this kind stays empty.
    for (size_t j = 0; j < vals[k]->size(); ++j) {
      // For example, item_val2 of item 0 with sign -1 is -(2 + 0.125) = -2.125.
      vals[k]->edit()[j] = sign * (static_cast<float>(k + 1) + 0.125f * static_cast<float>(j + 1));
    }
  }
}

void turn_on_bodies(Model& m) {
  // Only a zero flag is raised; a flag that already holds another value, as random models draw 1
  // to 3, is kept.
  if (m.body_flag == 0) m.body_flag = 1;
}

// Every field given: the counts rule, and arrays and lists are cut or padded
// to them (model/completion.h).
void fit_to_counts(Model& m) {
  GivenFields all;
  // Marks every field as given, so complete_model fits the arrays to the counts instead of
  // deriving the counts from the arrays.
  all.all = true;
  complete_model(m, all, Fit::kToCounts, true, nullptr);
}

}  // namespace

Model minimal_model(int32_t solver_type) { return empty_model(solver_type); }

LoadStep make_load_step(int32_t kind, const std::vector<Point>& points,
                        const std::vector<int32_t>& nodes) {
  LoadStep s;
  s.kind = kind;
  // nPoint and nItem are taken from the vectors given; complete_record then sizes the value arrays
  // this kind holds.
  s.nPoint = static_cast<int32_t>(points.size());
  for (const auto& p : points) {
    s.point_a.push_back(p.first);
    s.point_b.push_back(p.second);
  }
  s.nItem = static_cast<int32_t>(nodes.size());
  s.item_node = nodes;
  GivenFields all;
  all.all = true;
  complete_record(s, all, Fit::kToCounts, nullptr);
  return s;
}

Link make_link(const std::vector<int32_t>& nodes, const std::array<int32_t, 6>& dof) {
  Link link;
  link.nNode = static_cast<int32_t>(nodes.size());
  link.link_nodes = nodes;
  // Link's dof is a fixed array of six, copied entry by entry.
  std::copy(dof.begin(), dof.end(), link.dof);
  return link;
}

ElementGroup make_group(int32_t tag, const std::vector<int32_t>& solids,
                        const std::vector<int32_t>& shells, const std::array<float, 3>& vel) {
  ElementGroup g;
  g.tag = tag;
  g.nGroupSolid = static_cast<int32_t>(solids.size());
  g.nGroupShell = static_cast<int32_t>(shells.size());
  std::copy(vel.begin(), vel.end(), g.vel);
  g.group_solids = solids;
  g.group_shells = shells;
  return g;
}

void add_load_step(Model& m, LoadStep step) {
  m.load_steps.push_back(std::move(step));
  // The count is recomputed from the list after each push, so after every call it equals the
  // number of records held.
  m.nLoadStep = static_cast<int32_t>(m.load_steps.size());
}

void add_link(Model& m, Link link) {
  m.links.push_back(std::move(link));
  m.nLink = static_cast<int32_t>(m.links.size());
}

void add_group(Model& m, ElementGroup group) {
  m.groups.push_back(std::move(group));
  m.nGroup = static_cast<int32_t>(m.groups.size());
}

void add_truss_table(Model& m, const std::vector<Point>& points) {
  TrussTable table;
  table.nPoint = static_cast<int32_t>(points.size());
  std::vector<double> pairs;
  for (const auto& p : points) {
    pairs.push_back(p.first);
    pairs.push_back(p.second);
  }
  table.table_points = std::move(pairs);
  m.truss_tables.push_back(std::move(table));
  m.nTrussTable = static_cast<int32_t>(m.truss_tables.size());
}

void add_kukan(Model& m, double value, int32_t step) {
  // A negative count, which random models may start from, is treated as zero; once kKukanSlots
  // pairs are held, further calls are ignored without any error.
  if (m.nKukan < 0) m.nKukan = 0;
  if (m.nKukan >= kKukanSlots) return;
  m.kukan_value[m.nKukan] = value;
  m.kukan_step[m.nKukan] = step;
  ++m.nKukan;
}

void add_node_pair(Model& m, int32_t first, int32_t second) {
  turn_on_bodies(m);
  m.node_pairs.push_back(first);
  m.node_pairs.push_back(second);
  // node_pairs is flat with two entries per pair, so four entries give a count of 2.
  m.nNodePair = static_cast<int32_t>(m.node_pairs.size() / 2);
}

void add_body(Model& m, int32_t id, const std::vector<Face>& faces) {
  turn_on_bodies(m);
  Body body;
  body.body_id = id;
  body.body_nface = static_cast<int32_t>(faces.size());
  // Faces are flattened to three node indices each; an empty list gives body_nface 0 and no
  // indices, as the second V1 body has.
  for (const auto& f : faces) body.body_faces.append(f.begin(), f.end());
  m.bodies.push_back(std::move(body));
  m.nBody = static_cast<int32_t>(m.bodies.size());
}

void add_body_pair(Model& m, int32_t first, int32_t second, float r1, float r2) {
  turn_on_bodies(m);
  m.body_pairs.push_back(first);
  m.body_pairs.push_back(second);
  m.body_pair_r1.push_back(r1);
  m.body_pair_r2.push_back(r2);
  // The count follows r1, which grows by one per pair while body_pairs grows by two.
  m.nBodyPair = static_cast<int32_t>(m.body_pair_r1.size());
}

Model sample_v1_model() {
  Model m = minimal_model(0);
  set_controls(m);
  m.restart_flag = 0;
  set_grid_nodes(m, 1);  // nodes 0..7, node i + 2 (j + 2 k)
  // Keeps the first three of the brick's six tetrahedra, those of orders {0,1,2}, {0,2,1} and
  // {1,0,2}.
  auto tets = brick_tets(m, 1, 0);
  tets.resize(3);
  set_solids(m, tets, 1);
  set_shells(m, {{0, 1, 3}, {0, 3, 2}});

  // Two gaps: gap_nodes holds two per gap, gap_vec three, gap_props three and gap_prop4 one.
  m.nGap = 2;
  m.gap_nodes = {4, 5, 6, 7};
  m.gap_param = {1.5f, 2.5f};
  m.gap_vec = {0.25f, 0.5f, 0.75f, 1.25f, 1.5f, 1.75f};
  m.gap_props = {11.0f, 12.0f, 13.0f, 21.0f, 22.0f, 23.0f};
  m.gap_prop4 = {14.0f, 24.0f};

  m.reserved_real = 12.5;
  add_kukan(m, 0.25, 5);
  add_kukan(m, 0.5, 10);
  add_kukan(m, 0.75, 15);
  add_kukan(m, 1.0, 20);

  LoadStep force = make_load_step(0, {{0.0, 0.0}, {1.0, 1000.0}}, {4, 5});
  // fill_values overwrites the zeros that make_load_step put in; positive force values and
  // negative displacement values keep the two steps apart.
  fill_values(force, 1.0f, 6);
  add_load_step(m, std::move(force));
  LoadStep disp = make_load_step(1, {{0.0, 0.0}, {2.0, 0.5}, {4.0, 1.0}}, {0, 1, 2});
  fill_values(disp, -1.0f, 6);
  add_load_step(m, std::move(disp));
  LoadStep press = make_load_step(2, {{0.0, 0.0}, {1.0, 2.5}}, {4, 5, 6, 7});
  // A pressure step holds a single value, so it is set directly.
  press.item_val1.edit()[0] = 3.5f;
  add_load_step(m, std::move(press));
  LoadStep dirfc = make_load_step(3, {{0.0, 0.0}, {1.0, 1.0}}, {6, 7});
  dirfc.dir[0] = 1;
  dirfc.dir[1] = 2;
  // Kind 3 holds nItem values in item_val1, here 2.
  dirfc.item_val1 = {7.5f, 8.5f};
  add_load_step(m, std::move(dirfc));
  LoadStep negative = make_load_step(-1, {{0.0, 0.0}, {3.0, 0.25}}, {3});
  fill_values(negative, 2.0f, 6);
  add_load_step(m, std::move(negative));

  add_link(m, make_link({1, 2, 3}, {1, 1, 1, 0, 0, 0}));
  add_link(m, make_link({5, 6}, {0, 0, 0, 1, 1, 1}));

  add_node_pair(m, 0, 4);
  add_node_pair(m, 1, 5);
  add_body(m, 11, {{0, 1, 3}, {0, 3, 2}});
  add_body(m, 12, {});
  add_body_pair(m, 1, 2, 0.25f, 0.5f);
  return m;
}

Model sample_v2_model() {
  Model m = minimal_model(1);
  set_controls(m);
  m.restart_flag = 1;
  m.cntr2_i5 = 1;
  constexpr int32_t nx = 2;
  set_grid_nodes(m, nx);  // nodes 0..11, node i + 3 (j + 2 k)
  auto tets = brick_tets(m, nx, 0);
  // Brick 1 starts at node 1, so its six tetrahedra become solids 6..11, after those of brick 0.
  const auto second = brick_tets(m, nx, 1);
  tets.insert(tets.end(), second.begin(), second.end());
  set_solids(m, tets, 2);
  set_shells(m, {{0, 1, 4}, {0, 4, 3}});

  m.nGap6 = 2;
  // Twelve node indices for two six-node gaps, six each.
  m.gap6_nodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  m.gap6_word1 = {101, 102};
  m.gap6_word2 = {201, 202};

  m.nTruss = 2;
  m.truss_code = {1101, 2202};
  // Two node indices per truss: 0-11 and 2-9.
  m.truss_nodes = {0, 11, 2, 9};
  add_truss_table(m, {{0.0, 0.0}, {0.001, 210.0}});
  add_truss_table(m, {{0.0, 0.0}, {0.5, 1.5}, {1.0, 2.25}});

  m.reserved_real = 12.5;
  add_kukan(m, 0.5, 8);
  add_kukan(m, 1.5, 16);
  add_kukan(m, 2.5, 24);

  // The groups overlap: solids 4 and 5 are in the first two groups, solid 8 in the last two.
  add_group(m, make_group(71, {0, 1, 2, 3, 4, 5}, {0}, {1.0f, 2.0f, 3.0f}));
  add_group(m, make_group(72, {4, 5, 6, 7, 8}, {}, {4.5f, 5.5f, 6.5f}));
  add_group(m, make_group(73, {8, 9, 10, 11}, {0, 1}, {7.25f, 8.25f, 9.25f}));

  LoadStep force = make_load_step(0, {{0.0, 0.0}, {1.0, 100.0}}, {2, 5});
  fill_values(force, 1.0f, 6);
  add_load_step(m, std::move(force));
  LoadStep disp = make_load_step(1, {{0.0, 0.0}, {2.0, 0.5}, {4.0, 1.0}}, {0, 3, 6, 9});
  fill_values(disp, -1.0f, 6);
  add_load_step(m, std::move(disp));
  // Nodes 2, 5, 8 and 11 are the i = 2 nodes, which sit at x = 12.
  LoadStep press = make_load_step(2, {{0.0, 0.0}, {1.0, 4.0}}, {2, 5, 8, 11});
  press.item_val1.edit()[0] = 4.5f;
  add_load_step(m, std::move(press));
  LoadStep dirfc = make_load_step(3, {{0.0, 0.0}, {1.0, 1.0}}, {8, 11});
  dirfc.dir[0] = 1;
  dirfc.dir[1] = 3;
  dirfc.item_val1 = {6.5f, 7.5f};
  add_load_step(m, std::move(dirfc));

  add_link(m, make_link({1, 4, 7}, {1, 1, 1, 0, 0, 0}));
  add_link(m, make_link({10, 11}, {0, 0, 0, 1, 1, 1}));

  add_node_pair(m, 1, 7);
  add_body(m, 1, {{0, 6, 9}, {0, 9, 3}});
  add_body(m, 2, {{2, 5, 11}, {2, 11, 8}});
  add_body_pair(m, 1, 2, 0.375f, 1.25f);
  return m;
}

void size_arrays(Model& m) { fit_to_counts(m); }

std::vector<uint8_t> model_file_bytes(const Model& m) {
  std::vector<uint8_t> bytes;
  // Any result other than 1 drops the partial bytes, so the caller gets an empty vector along with
  // a non-fatal test failure.
  if (encode_model(m, bytes) != 1) {
    ADD_FAILURE() << "the Model cannot be encoded: an array is shorter than its count";
    bytes.clear();
  }
  return bytes;
}

namespace {

// One field of a Model as the file holds it: its place, its value type and
// its bytes.
struct FieldImage {
  std::string path;
  char type;  // 'i' int32, 'f' real32, 'd' real64, 'b' bytes
  std::string bytes;
};

// Lists every field the file image of a Model holds, in file order, named by
// its place ("load_steps[2].item_val1").
class FieldLister : public layout::FollowsConditions {
 public:
  // Keeps a reference to the output vector, so the vector must outlive the lister.
  explicit FieldLister(std::vector<FieldImage>& out) : out_(out) {}

  void magic(const layout::Info& f, const char (&magic)[8]) { add(f.name, 'b', magic, 8); }
  template <class T>
  void scalar(const layout::Info& f, const T& value) {
    // type_of labels float 'f', double 'd' and every other T 'i'; the raw bytes of the value are
    // copied as they sit in memory.
    add(f.name, type_of<T>(), &value, sizeof(T));
  }
  // The limit is ignored; the value is recorded like any other scalar.
  void scalar(const layout::Info& f, const int32_t& value, layout::Limit) { scalar(f, value); }
  void count(const layout::Info& f, const int32_t& value) { scalar(f, value); }
  template <class T, size_t N>
  void fixed(const layout::Info& f, const T (&values)[N]) {
    add(f.name, type_of<T>(), values, sizeof values);
  }
  template <class T, size_t N>
  void slots(const layout::Info& f, const T (&values)[N], layout::Count count) {
    // Records only the first min(count, N) slots: a count of 3 over double slots keeps 24 bytes.
    add(f.name, type_of<T>(), values, sizeof(T) * static_cast<size_t>(std::min<int64_t>(count.values(), N)));
  }
  template <class T>
  void array(const layout::Info& f, const Array<T>& values, layout::Count count) {
    // Counts below 1 clamp to 0, so such an array contributes a field with no bytes.
    const size_t n = static_cast<size_t>(std::max<int64_t>(count.values(), 0));
    // An array shorter than its count is recorded as an empty 'b' field whose name gives the held
    // and asked sizes, so nothing past its end is read and Models holding different sizes differ
    // in path.
    if (values.size() < n) {
      add(std::string(f.name) + " (holds " + std::to_string(values.size()) + " of " + std::to_string(n) + ")",
          'b', "", 0);
      return;
    }
    add(f.name, type_of<T>(), values.bytes(), n * sizeof(T));
  }
  template <class R>
  void records(layout::ConstRecords<R> list) {
    // The outer prefix is saved and restored so that nested records build paths such as
    // "load_steps[2].item_val1"; only the first count records are described.
    const std::string outer = prefix_;
    size_t i = 0;
    const size_t n = static_cast<size_t>(std::max<int32_t>(list.count, 0));
    for (const R& record : list.list) {
      if (i == n) break;
      prefix_ = outer + list.name + "[" + std::to_string(i++) + "].";
      // describe calls back into this lister's methods, which prepend the record's prefix.
      layout::describe(*this, record);
    }
    prefix_ = outer;
    // A list holding fewer records than its count gets a marker field naming how many it holds.
    if (i < n) add(std::string(list.name) + " (holds " + std::to_string(i) + " records)", 'b', "", 0);
  }

 private:
  template <class T>
  static char type_of() {
    return std::is_same_v<T, float> ? 'f' : std::is_same_v<T, double> ? 'd' : 'i';
  }
  void add(const std::string& name, char type, const void* bytes, size_t n) {
    // The bytes go into a std::string, which can hold zero bytes.
    out_.push_back({prefix_ + name, type, std::string(static_cast<const char*>(bytes), n)});
  }

  std::vector<FieldImage>& out_;
  std::string prefix_;
};

std::vector<FieldImage> fields_of(const Model& m) {
  std::vector<FieldImage> fields;
  FieldLister lister(fields);
  layout::describe_model(lister, m);
  return fields;
}

// Value k of a field, as text.
std::string value_text(const FieldImage& f, size_t k) {
  std::ostringstream out;
  // With 17 significant digits, any two differing doubles print differently.
  out.precision(17);
  if (f.type == 'i' || f.type == 'f') {
    // An index past the end of the field, as on the shorter of two fields, prints (none).
    if (4 * k + 4 > f.bytes.size()) return "(none)";
    uint32_t bits;
    std::memcpy(&bits, f.bytes.data() + 4 * k, 4);
    if (f.type == 'i') out << static_cast<int32_t>(bits);
    else out << std::bit_cast<float>(bits) << " (0x" << std::hex << bits << ")";
  } else if (f.type == 'd') {
    if (8 * k + 8 > f.bytes.size()) return "(none)";
    uint64_t bits;
    std::memcpy(&bits, f.bytes.data() + 8 * k, 8);
    out << std::bit_cast<double>(bits) << " (0x" << std::hex << bits << ")";
  } else {
    if (k >= f.bytes.size()) return "(none)";
    // Unary plus promotes the byte to int, so it prints as a number and not as a character.
    out << +static_cast<uint8_t>(f.bytes[k]);
  }
  return out.str();
}

}  // namespace

::testing::AssertionResult same_model(const Model& e, const Model& a) {
  const std::vector<FieldImage> expected = fields_of(e), actual = fields_of(a);
  std::ostringstream out;
  int differences = 0;
  for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    // Once the paths part or one list ends, later fields no longer line up, so only this first
    // position is reported.
    if (i >= expected.size() || i >= actual.size() || expected[i].path != actual[i].path) {
      out << "\n  field " << i << ": expected " << (i < expected.size() ? expected[i].path : "(end)")
          << ", got " << (i < actual.size() ? actual[i].path : "(end)");
      ++differences;
      break;  // the layouts part here: a count differs
    }
    const FieldImage& x = expected[i];
    const FieldImage& y = actual[i];
    if (x.bytes == y.bytes) continue;
    // Width of one value in bytes: 8 for 'd', 1 for 'b', 4 otherwise.
    const size_t width = x.type == 'd' ? 8 : x.type == 'b' ? 1 : 4;
    // Values are counted over the longer field, so values held by one side only are reported too.
    const size_t values = std::max(x.bytes.size(), y.bytes.size()) / width;
    // At most 40 differences are printed; the outer loop goes on but prints nothing further.
    for (size_t k = 0; k < values && differences < 40; ++k) {
      // A value counts as equal only when its bytes match and it lies whole within both fields.
      if (x.bytes.compare(k * width, width, y.bytes, k * width, width) == 0 &&
          k * width + width <= std::min(x.bytes.size(), y.bytes.size())) {
        continue;
      }
      out << "\n  " << x.path << "[" << k << "]: expected " << value_text(x, k) << ", got "
          << value_text(y, k);
      ++differences;
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the Models differ:" << out.str();
}

}  // namespace mkdeck::test

#include "support/model_fixtures.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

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
  for (int k = 0; k < 13; ++k) m.prpl2_digits[k] = k % 9 + 1;
  m.prpl2_i = 456;
  m.restart_flag = 0;
}

// Nodes of a box of nx x 1 x 1 bricks: node i + (nx + 1) * (j + 2 k) at
// (10 + i, 20 + 2 j, 30 + 4 k).
int32_t grid_node(int32_t nx, int32_t i, int32_t j, int32_t k) { return i + (nx + 1) * (j + 2 * k); }

void set_grid_nodes(Model& m, int32_t nx) {
  m.nNodes = (nx + 1) * 4;
  m.node_xyz.assign(static_cast<size_t>(3 * m.nNodes), 0.0f);
  for (int32_t k = 0; k < 2; ++k) {
    for (int32_t j = 0; j < 2; ++j) {
      for (int32_t i = 0; i <= nx; ++i) {
        const size_t n = static_cast<size_t>(grid_node(nx, i, j, k));
        m.node_xyz[3 * n] = 10.0f + static_cast<float>(i);
        m.node_xyz[3 * n + 1] = 20.0f + 2.0f * static_cast<float>(j);
        m.node_xyz[3 * n + 2] = 30.0f + 4.0f * static_cast<float>(k);
      }
    }
  }
}

double orientation(const Model& m, const std::array<int32_t, 4>& t) {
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
    if (orientation(m, t) < 0) std::swap(t[2], t[3]);
    tets.push_back(t);
  }
  return tets;
}

void set_solids(Model& m, const std::vector<std::array<int32_t, 4>>& tets, int32_t rubber) {
  m.nSolid = static_cast<int32_t>(tets.size());
  m.nRubb = rubber;
  m.solid_nodes.clear();
  for (const auto& t : tets) m.solid_nodes.insert(m.solid_nodes.end(), t.begin(), t.end());
  const size_t n = tets.size();
  m.solid_code1.resize(n);
  m.solid_code2.resize(n);
  std::vector<float>* props[12] = {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03,
                                   &m.solid_prop04, &m.solid_prop05, &m.solid_prop06,
                                   nullptr,         &m.solid_prop08, &m.solid_prop09,
                                   &m.solid_prop10, &m.solid_prop11, &m.solid_prop12};
  for (int kk = 0; kk < 12; ++kk) {
    if (props[kk] != nullptr) props[kk]->resize(n);
  }
  m.solid_prop07.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const int32_t r = static_cast<int32_t>(i % 3);
    m.solid_code1[i] = 1 + r;
    m.solid_code2[i] = 4 + r;
    m.solid_prop07[i] = 7 + r;
    for (int kk = 0; kk < 12; ++kk) {
      if (props[kk] != nullptr) (*props[kk])[i] = static_cast<float>(100 * (kk + 1) + static_cast<int>(i));
    }
  }
}

void set_shells(Model& m, const std::vector<Face>& faces) {
  m.nShell = static_cast<int32_t>(faces.size());
  const size_t n = faces.size();
  m.shell_nodes.clear();
  for (const auto& f : faces) m.shell_nodes.insert(m.shell_nodes.end(), f.begin(), f.end());
  m.shell_code1.resize(n);
  m.shell_code2.resize(n);
  m.shell_param.resize(n);
  std::vector<float>* props[12] = {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03,
                                   &m.shell_prop04, &m.shell_prop05, &m.shell_prop06,
                                   nullptr,         &m.shell_prop08, &m.shell_prop09,
                                   &m.shell_prop10, &m.shell_prop11, &m.shell_prop12};
  for (int kk = 0; kk < 12; ++kk) {
    if (props[kk] != nullptr) props[kk]->resize(n);
  }
  m.shell_prop07.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const int32_t r = static_cast<int32_t>(i % 3);
    m.shell_code1[i] = 7 - r;
    m.shell_code2[i] = 3 - r;
    m.shell_prop07[i] = 4 + r;
    m.shell_param[i] = 0.5f + 0.25f * static_cast<float>(i);
    for (int kk = 0; kk < 12; ++kk) {
      if (props[kk] != nullptr) {
        (*props[kk])[i] = static_cast<float>(100 * (kk + 1) + 50 + static_cast<int>(i));
      }
    }
  }
}

// Item values k of item j: sign * (k + (j + 1) / 8), every one different.
void fill_values(LoadStep& s, float sign, int arrays) {
  std::vector<float>* vals[6] = {&s.item_val1, &s.item_val2, &s.item_val3,
                                 &s.item_val4, &s.item_val5, &s.item_val6};
  for (int k = 0; k < arrays; ++k) {
    for (size_t j = 0; j < vals[k]->size(); ++j) {
      (*vals[k])[j] = sign * (static_cast<float>(k + 1) + 0.125f * static_cast<float>(j + 1));
    }
  }
}

void turn_on_bodies(Model& m) {
  if (m.body_flag == 0) m.body_flag = 1;
}

template <class T>
void fit(std::vector<T>& v, int64_t n) {
  v.resize(static_cast<size_t>(n > 0 ? n : 0));
}

}  // namespace

Model minimal_model(int32_t solver_type) {
  Model m;
  std::memcpy(m.magic, "EXE100\0\0", 8);
  m.solver_type = solver_type;
  return m;
}

LoadStep make_load_step(int32_t kind, const std::vector<Point>& points,
                        const std::vector<int32_t>& nodes) {
  LoadStep s;
  s.kind = kind;
  s.nPoint = static_cast<int32_t>(points.size());
  for (const auto& p : points) {
    s.point_a.push_back(p.first);
    s.point_b.push_back(p.second);
  }
  s.nItem = static_cast<int32_t>(nodes.size());
  s.item_node = nodes;
  for (auto* v : {&s.item_val1, &s.item_val2, &s.item_val3, &s.item_val4, &s.item_val5,
                  &s.item_val6}) {
    v->assign(nodes.size(), 0.0f);
  }
  return s;
}

Link make_link(const std::vector<int32_t>& nodes, const std::array<int32_t, 6>& dof) {
  Link link;
  link.nNode = static_cast<int32_t>(nodes.size());
  link.link_nodes = nodes;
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
  m.table_npoint.push_back(static_cast<int32_t>(points.size()));
  std::vector<double> pairs;
  for (const auto& p : points) {
    pairs.push_back(p.first);
    pairs.push_back(p.second);
  }
  m.table_points.push_back(std::move(pairs));
  m.nTrussTable = static_cast<int32_t>(m.table_npoint.size());
}

void add_kukan(Model& m, double value, int32_t step) {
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
  m.nNodePair = static_cast<int32_t>(m.node_pairs.size() / 2);
}

void add_body(Model& m, int32_t id, const std::vector<Face>& faces) {
  turn_on_bodies(m);
  m.body_id.push_back(id);
  m.body_nface.push_back(static_cast<int32_t>(faces.size()));
  std::vector<int32_t> nodes;
  for (const auto& f : faces) nodes.insert(nodes.end(), f.begin(), f.end());
  m.body_faces.push_back(std::move(nodes));
  m.nBody = static_cast<int32_t>(m.body_id.size());
}

void add_body_pair(Model& m, int32_t first, int32_t second, float r1, float r2) {
  turn_on_bodies(m);
  m.body_pairs.push_back(first);
  m.body_pairs.push_back(second);
  m.body_pair_r1.push_back(r1);
  m.body_pair_r2.push_back(r2);
  m.nBodyPair = static_cast<int32_t>(m.body_pair_r1.size());
}

Model sample_v1_model() {
  Model m = minimal_model(0);
  set_controls(m);
  m.restart_flag = 0;
  set_grid_nodes(m, 1);  // nodes 0..7, node i + 2 (j + 2 k)
  auto tets = brick_tets(m, 1, 0);
  tets.resize(3);
  set_solids(m, tets, 1);
  set_shells(m, {{0, 1, 3}, {0, 3, 2}});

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
  fill_values(force, 1.0f, 6);
  add_load_step(m, std::move(force));
  LoadStep disp = make_load_step(1, {{0.0, 0.0}, {2.0, 0.5}, {4.0, 1.0}}, {0, 1, 2});
  fill_values(disp, -1.0f, 6);
  add_load_step(m, std::move(disp));
  LoadStep press = make_load_step(2, {{0.0, 0.0}, {1.0, 2.5}}, {4, 5, 6, 7});
  press.item_val1[0] = 3.5f;
  add_load_step(m, std::move(press));
  LoadStep dirfc = make_load_step(3, {{0.0, 0.0}, {1.0, 1.0}}, {6, 7});
  dirfc.dir[0] = 1;
  dirfc.dir[1] = 2;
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
  const auto second = brick_tets(m, nx, 1);
  tets.insert(tets.end(), second.begin(), second.end());
  set_solids(m, tets, 2);
  set_shells(m, {{0, 1, 4}, {0, 4, 3}});

  m.nGap6 = 2;
  m.gap6_nodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  m.gap6_word1 = {101, 102};
  m.gap6_word2 = {201, 202};

  m.nTruss = 2;
  m.truss_code = {1101, 2202};
  m.truss_nodes = {0, 11, 2, 9};
  add_truss_table(m, {{0.0, 0.0}, {0.001, 210.0}});
  add_truss_table(m, {{0.0, 0.0}, {0.5, 1.5}, {1.0, 2.25}});

  m.reserved_real = 12.5;
  add_kukan(m, 0.5, 8);
  add_kukan(m, 1.5, 16);
  add_kukan(m, 2.5, 24);

  add_group(m, make_group(71, {0, 1, 2, 3, 4, 5}, {0}, {1.0f, 2.0f, 3.0f}));
  add_group(m, make_group(72, {4, 5, 6, 7, 8}, {}, {4.5f, 5.5f, 6.5f}));
  add_group(m, make_group(73, {8, 9, 10, 11}, {0, 1}, {7.25f, 8.25f, 9.25f}));

  LoadStep force = make_load_step(0, {{0.0, 0.0}, {1.0, 100.0}}, {2, 5});
  fill_values(force, 1.0f, 6);
  add_load_step(m, std::move(force));
  LoadStep disp = make_load_step(1, {{0.0, 0.0}, {2.0, 0.5}, {4.0, 1.0}}, {0, 3, 6, 9});
  fill_values(disp, -1.0f, 6);
  add_load_step(m, std::move(disp));
  LoadStep press = make_load_step(2, {{0.0, 0.0}, {1.0, 4.0}}, {2, 5, 8, 11});
  press.item_val1[0] = 4.5f;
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

void size_arrays(Model& m) {
  const int64_t nodes = m.nNodes, solids = m.nSolid;
  const int64_t shells = m.nShell > 0 ? m.nShell : 0, gaps = m.nGap > 0 ? m.nGap : 0;
  const int64_t gaps6 = m.nGap6 > 0 ? m.nGap6 : 0, trusses = m.nTruss > 0 ? m.nTruss : 0;
  fit(m.node_xyz, 3 * nodes);
  fit(m.solid_code1, solids);
  fit(m.solid_code2, solids);
  fit(m.solid_nodes, 4 * solids);
  fit(m.shell_code1, shells);
  fit(m.shell_code2, shells);
  fit(m.shell_nodes, 3 * shells);
  fit(m.shell_param, shells);
  fit(m.gap_nodes, 2 * gaps);
  fit(m.gap_param, gaps);
  fit(m.gap_vec, 3 * gaps);
  fit(m.gap6_nodes, 6 * gaps6);
  fit(m.gap6_word1, gaps6);
  fit(m.gap6_word2, gaps6);
  fit(m.truss_code, trusses);
  fit(m.truss_nodes, 2 * trusses);
  for (auto* v : {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03, &m.solid_prop04,
                  &m.solid_prop05, &m.solid_prop06, &m.solid_prop08, &m.solid_prop09,
                  &m.solid_prop10, &m.solid_prop11, &m.solid_prop12}) {
    fit(*v, solids);
  }
  fit(m.solid_prop07, solids);
  for (auto* v : {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03, &m.shell_prop04,
                  &m.shell_prop05, &m.shell_prop06, &m.shell_prop08, &m.shell_prop09,
                  &m.shell_prop10, &m.shell_prop11, &m.shell_prop12}) {
    fit(*v, shells);
  }
  fit(m.shell_prop07, shells);
  fit(m.gap_props, 3 * gaps);
  fit(m.gap_prop4, gaps);

  const int64_t tables = trusses > 0 ? m.nTrussTable : 0;
  fit(m.table_npoint, tables);
  fit(m.table_points, tables);
  for (size_t t = 0; t < m.table_points.size(); ++t) {
    fit(m.table_points[t], 2 * int64_t{m.table_npoint[t]});
  }

  fit(m.load_steps, m.nLoadStep);
  for (LoadStep& s : m.load_steps) {
    fit(s.point_a, s.nPoint);
    fit(s.point_b, s.nPoint);
    for (auto* v : {&s.item_val1, &s.item_val2, &s.item_val3, &s.item_val4, &s.item_val5,
                    &s.item_val6}) {
      fit(*v, s.nItem);
    }
    fit(s.item_node, s.nItem);
  }
  fit(m.links, m.nLink);
  for (Link& link : m.links) fit(link.link_nodes, link.nNode);
  fit(m.groups, m.nGroup);
  for (ElementGroup& g : m.groups) {
    fit(g.group_solids, g.nGroupSolid);
    fit(g.group_shells, g.nGroupShell);
  }

  fit(m.node_pairs, 2 * int64_t{m.nNodePair});
  fit(m.body_id, m.nBody);
  fit(m.body_nface, m.nBody);
  fit(m.body_faces, m.nBody);
  for (size_t b = 0; b < m.body_faces.size(); ++b) {
    fit(m.body_faces[b], 3 * int64_t{m.body_nface[b]});
  }
  fit(m.body_pairs, 2 * int64_t{m.nBodyPair});
  fit(m.body_pair_r1, m.nBodyPair);
  fit(m.body_pair_r2, m.nBodyPair);
}

std::vector<uint8_t> model_file_bytes(const Model& m) {
  std::vector<uint8_t> bytes;
  if (encode_model(m, bytes) != 1) {
    ADD_FAILURE() << "the Model cannot be encoded: an array is shorter than its count";
    bytes.clear();
  }
  return bytes;
}

namespace {

// Collects the differing fields of two Models.
class Differences {
 public:
  template <class T>
  void value(const std::string& name, const T& a, const T& b) {
    if (!same(a, b)) note(name, a, b);
  }

  template <class T>
  void values(const std::string& name, const T* a, const T* b, size_t n) {
    for (size_t i = 0; i < n; ++i) value(name + "[" + std::to_string(i) + "]", a[i], b[i]);
  }

  template <class T>
  void array(const std::string& name, const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) {
      note(name + ".size()", a.size(), b.size());
      return;
    }
    values(name, a.data(), b.data(), a.size());
  }

  template <class T>
  void nested(const std::string& name, const std::vector<std::vector<T>>& a,
              const std::vector<std::vector<T>>& b) {
    if (a.size() != b.size()) {
      note(name + ".size()", a.size(), b.size());
      return;
    }
    for (size_t i = 0; i < a.size(); ++i) array(name + "[" + std::to_string(i) + "]", a[i], b[i]);
  }

  bool any() const { return count_ > 0; }
  std::string text() const { return out_.str(); }

 private:
  template <class T>
  static bool same(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, float>) {
      return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    } else if constexpr (std::is_same_v<T, double>) {
      return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    } else {
      return a == b;
    }
  }

  template <class T>
  void note(const std::string& name, const T& a, const T& b) {
    if (++count_ > 40) return;
    out_ << "\n  " << name << ": expected " << +a << ", got " << +b;
  }

  std::ostringstream out_;
  int count_ = 0;
};

}  // namespace

::testing::AssertionResult same_model(const Model& e, const Model& a) {
  Differences d;
  d.values("magic", e.magic, a.magic, 8);
  d.value("solver_type", e.solver_type, a.solver_type);
  d.value("nNodes", e.nNodes, a.nNodes);
  d.value("nSolid", e.nSolid, a.nSolid);
  d.value("nRubb", e.nRubb, a.nRubb);
  d.value("nShell", e.nShell, a.nShell);
  d.value("nGap", e.nGap, a.nGap);
  d.value("nGap6", e.nGap6, a.nGap6);
  d.value("nTruss", e.nTruss, a.nTruss);

  d.array("node_xyz", e.node_xyz, a.node_xyz);
  d.array("solid_code1", e.solid_code1, a.solid_code1);
  d.array("solid_code2", e.solid_code2, a.solid_code2);
  d.array("solid_nodes", e.solid_nodes, a.solid_nodes);
  d.array("shell_code1", e.shell_code1, a.shell_code1);
  d.array("shell_code2", e.shell_code2, a.shell_code2);
  d.array("shell_nodes", e.shell_nodes, a.shell_nodes);
  d.array("shell_param", e.shell_param, a.shell_param);
  d.array("gap_nodes", e.gap_nodes, a.gap_nodes);
  d.array("gap_param", e.gap_param, a.gap_param);
  d.array("gap_vec", e.gap_vec, a.gap_vec);
  d.array("gap6_nodes", e.gap6_nodes, a.gap6_nodes);
  d.array("gap6_word1", e.gap6_word1, a.gap6_word1);
  d.array("gap6_word2", e.gap6_word2, a.gap6_word2);
  d.array("truss_code", e.truss_code, a.truss_code);
  d.array("truss_nodes", e.truss_nodes, a.truss_nodes);

  d.value("cntrl_i2", e.cntrl_i2, a.cntrl_i2);
  d.values("cntrl_digits", e.cntrl_digits, a.cntrl_digits, 3);
  d.value("cntrl_i3", e.cntrl_i3, a.cntrl_i3);
  d.value("cntrl_e", e.cntrl_e, a.cntrl_e);
  d.value("cntlp_i1", e.cntlp_i1, a.cntlp_i1);
  d.value("cntlp_i2", e.cntlp_i2, a.cntlp_i2);
  d.value("prplt_d2", e.prplt_d2, a.prplt_d2);
  d.value("prplt_i", e.prplt_i, a.prplt_i);
  d.value("prplt_r", e.prplt_r, a.prplt_r);
  d.value("prplt_d1", e.prplt_d1, a.prplt_d1);
  d.value("cntrl_i10", e.cntrl_i10, a.cntrl_i10);
  d.value("cntrl_d1", e.cntrl_d1, a.cntrl_d1);
  d.value("cntrl_i8", e.cntrl_i8, a.cntrl_i8);
  d.value("cntr3_i7", e.cntr3_i7, a.cntr3_i7);
  d.value("cntr3_i8", e.cntr3_i8, a.cntr3_i8);
  d.value("cntrl_d2", e.cntrl_d2, a.cntrl_d2);
  d.value("cntrl_fa", e.cntrl_fa, a.cntrl_fa);
  d.value("cntrl_fb", e.cntrl_fb, a.cntrl_fb);
  d.value("cntrl_e3", e.cntrl_e3, a.cntrl_e3);
  d.value("cntrl_fc", e.cntrl_fc, a.cntrl_fc);
  d.value("cntr2_r", e.cntr2_r, a.cntr2_r);
  d.value("cntr2_i1", e.cntr2_i1, a.cntr2_i1);
  d.value("cntr2_i2", e.cntr2_i2, a.cntr2_i2);
  d.value("cntr2_i3", e.cntr2_i3, a.cntr2_i3);
  d.value("cntr2_i4", e.cntr2_i4, a.cntr2_i4);
  d.value("cntr2_i5", e.cntr2_i5, a.cntr2_i5);
  d.values("cntr3_values", e.cntr3_values, a.cntr3_values, 6);
  d.values("prpl2_digits", e.prpl2_digits, a.prpl2_digits, 13);
  d.value("prpl2_i", e.prpl2_i, a.prpl2_i);
  d.value("restart_flag", e.restart_flag, a.restart_flag);

  d.array("solid_prop01", e.solid_prop01, a.solid_prop01);
  d.array("solid_prop02", e.solid_prop02, a.solid_prop02);
  d.array("solid_prop03", e.solid_prop03, a.solid_prop03);
  d.array("solid_prop04", e.solid_prop04, a.solid_prop04);
  d.array("solid_prop05", e.solid_prop05, a.solid_prop05);
  d.array("solid_prop06", e.solid_prop06, a.solid_prop06);
  d.array("solid_prop07", e.solid_prop07, a.solid_prop07);
  d.array("solid_prop08", e.solid_prop08, a.solid_prop08);
  d.array("solid_prop09", e.solid_prop09, a.solid_prop09);
  d.array("solid_prop10", e.solid_prop10, a.solid_prop10);
  d.array("solid_prop11", e.solid_prop11, a.solid_prop11);
  d.array("solid_prop12", e.solid_prop12, a.solid_prop12);
  d.array("shell_prop01", e.shell_prop01, a.shell_prop01);
  d.array("shell_prop02", e.shell_prop02, a.shell_prop02);
  d.array("shell_prop03", e.shell_prop03, a.shell_prop03);
  d.array("shell_prop04", e.shell_prop04, a.shell_prop04);
  d.array("shell_prop05", e.shell_prop05, a.shell_prop05);
  d.array("shell_prop06", e.shell_prop06, a.shell_prop06);
  d.array("shell_prop07", e.shell_prop07, a.shell_prop07);
  d.array("shell_prop08", e.shell_prop08, a.shell_prop08);
  d.array("shell_prop09", e.shell_prop09, a.shell_prop09);
  d.array("shell_prop10", e.shell_prop10, a.shell_prop10);
  d.array("shell_prop11", e.shell_prop11, a.shell_prop11);
  d.array("shell_prop12", e.shell_prop12, a.shell_prop12);
  d.array("gap_props", e.gap_props, a.gap_props);
  d.array("gap_prop4", e.gap_prop4, a.gap_prop4);

  d.value("nTrussTable", e.nTrussTable, a.nTrussTable);
  d.array("table_npoint", e.table_npoint, a.table_npoint);
  d.nested("table_points", e.table_points, a.table_points);

  d.value("reserved_real", e.reserved_real, a.reserved_real);
  d.value("nKukan", e.nKukan, a.nKukan);
  d.values("kukan_value", e.kukan_value, a.kukan_value, kKukanSlots);
  d.values("kukan_step", e.kukan_step, a.kukan_step, kKukanSlots);

  d.value("nLoadStep", e.nLoadStep, a.nLoadStep);
  d.value("load_steps.size()", e.load_steps.size(), a.load_steps.size());
  for (size_t i = 0; i < std::min(e.load_steps.size(), a.load_steps.size()); ++i) {
    const LoadStep& x = e.load_steps[i];
    const LoadStep& y = a.load_steps[i];
    const std::string p = "load_steps[" + std::to_string(i) + "].";
    d.value(p + "kind", x.kind, y.kind);
    d.value(p + "nPoint", x.nPoint, y.nPoint);
    d.array(p + "point_a", x.point_a, y.point_a);
    d.array(p + "point_b", x.point_b, y.point_b);
    d.value(p + "nItem", x.nItem, y.nItem);
    d.values(p + "dir", x.dir, y.dir, 2);
    d.array(p + "item_node", x.item_node, y.item_node);
    d.array(p + "item_val1", x.item_val1, y.item_val1);
    d.array(p + "item_val2", x.item_val2, y.item_val2);
    d.array(p + "item_val3", x.item_val3, y.item_val3);
    d.array(p + "item_val4", x.item_val4, y.item_val4);
    d.array(p + "item_val5", x.item_val5, y.item_val5);
    d.array(p + "item_val6", x.item_val6, y.item_val6);
  }
  d.value("nLink", e.nLink, a.nLink);
  d.value("links.size()", e.links.size(), a.links.size());
  for (size_t i = 0; i < std::min(e.links.size(), a.links.size()); ++i) {
    const std::string p = "links[" + std::to_string(i) + "].";
    d.value(p + "nNode", e.links[i].nNode, a.links[i].nNode);
    d.array(p + "link_nodes", e.links[i].link_nodes, a.links[i].link_nodes);
    d.values(p + "dof", e.links[i].dof, a.links[i].dof, 6);
  }
  d.value("nGroup", e.nGroup, a.nGroup);
  d.value("groups.size()", e.groups.size(), a.groups.size());
  for (size_t i = 0; i < std::min(e.groups.size(), a.groups.size()); ++i) {
    const ElementGroup& x = e.groups[i];
    const ElementGroup& y = a.groups[i];
    const std::string p = "groups[" + std::to_string(i) + "].";
    d.value(p + "tag", x.tag, y.tag);
    d.value(p + "nGroupSolid", x.nGroupSolid, y.nGroupSolid);
    d.value(p + "nGroupShell", x.nGroupShell, y.nGroupShell);
    d.values(p + "vel", x.vel, y.vel, 3);
    d.array(p + "group_solids", x.group_solids, y.group_solids);
    d.array(p + "group_shells", x.group_shells, y.group_shells);
  }

  d.value("body_flag", e.body_flag, a.body_flag);
  d.value("nNodePair", e.nNodePair, a.nNodePair);
  d.array("node_pairs", e.node_pairs, a.node_pairs);
  d.value("nBody", e.nBody, a.nBody);
  d.array("body_id", e.body_id, a.body_id);
  d.array("body_nface", e.body_nface, a.body_nface);
  d.nested("body_faces", e.body_faces, a.body_faces);
  d.value("nBodyPair", e.nBodyPair, a.nBodyPair);
  d.array("body_pairs", e.body_pairs, a.body_pairs);
  d.array("body_pair_r1", e.body_pair_r1, a.body_pair_r1);
  d.array("body_pair_r2", e.body_pair_r2, a.body_pair_r2);

  if (!d.any()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the Models differ:" << d.text();
}

}  // namespace mkdeck::test

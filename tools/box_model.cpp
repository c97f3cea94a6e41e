/*
 * Builds a complete test Model: an n by n by n grid of cubes, each split into six tetrahedra, with
 * shells on the bottom face, gaps along an edge, load steps of all four kinds, a link and bodies.
 * The solver type picks the dialect. V2 gets six-node gaps, trusses and element groups. Any other
 * type gets two-node gaps with their vectors and properties. Property arrays are filled by fill_n
 * with values cycling over seven steps. make_box_model is the entry point and leaves an empty
 * Model when building fails.
 */
#include "tools/box_model.h"

#include <array>
#include <cstddef>
#include <vector>

#include "base/codes.h"
#include "base/storage.h"
#include "model/example_controls.h"

namespace mkdeck {

using std::size_t;
namespace {

struct Box {
  int32_t n;
  // n cubes per side need n + 1 nodes per side, numbered x fastest, then y, then z: with n = 2,
  // node(1, 2, 0) is 1 + 3 * 2 = 7.
  int32_t side() const { return n + 1; }
  int32_t node(int32_t i, int32_t j, int32_t k) const { return i + side() * (j + side() * k); }
};

// The six tetrahedra of the cube at (i, j, k): one per order in which the path
// from corner 000 to corner 111 takes the three axes.
void cube_tets(const Box& box, int32_t i, int32_t j, int32_t k, std::vector<int32_t>& out) {
  // Each row is a permutation of the x, y, z axes; stepping from (i, j, k) one axis at a time in
  // that order visits the four corners of one tetrahedron, and the six fill the cube.
  static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : kOrders) {
    int32_t c[3] = {i, j, k};
    std::array<int32_t, 4> t;
    t[0] = box.node(c[0], c[1], c[2]);
    for (int step = 0; step < 3; ++step) {
      c[order[step]] += 1;
      t[static_cast<size_t>(step) + 1] = box.node(c[0], c[1], c[2]);
    }
    // Odd permutations of the axes give a negative volume: swap two nodes.
    bool odd = (order[0] == 0 && order[1] == 2) || (order[0] == 1 && order[1] == 0) ||
               (order[0] == 2 && order[1] == 1);
    // The odd orders are exactly (x, z, y), (y, x, z) and (z, y, x), each a single swap of two
    // axes.
    if (odd) std::swap(t[1], t[2]);
    out.insert(out.end(), t.begin(), t.end());
  }
}

template <class T>
void fill_n(std::vector<T>& v, size_t count, T first, T step) {
  v.resize(count);
  // Values repeat every seven elements: first 1 and step 1 give 1, 2, ... 7, 1, 2; a step of 0
  // gives a constant.
  for (size_t e = 0; e < count; ++e) v[e] = static_cast<T>(first + step * static_cast<T>(e % 7));
}

LoadStep make_step(LoadStepKind kind, const std::vector<int32_t>& nodes, float base) {
  LoadStep s;
  s.kind = code(kind);
  s.nPoint = 3;
  s.point_a = {0.0, 0.5, 1.0};
  s.point_b = {0.0, 1.0, 1.0};
  s.nItem = static_cast<int32_t>(nodes.size());
  s.item_node = nodes;
  // The values the file holds for the kind: six per item for a force or a
  // displacement, the one value of a pressure, one magnitude per item of a
  // directional force (and its dir pair).
  const size_t items = nodes.size();
  if (kind == LoadStepKind::kPressure) {
    // A pressure holds one value for the whole step, not one per item, though all its item nodes
    // are listed.
    s.item_val1 = {base};
  } else if (kind == LoadStepKind::kDirectionalForce) {
    s.item_val1.assign(items, base);
    s.dir[0] = 0, s.dir[1] = 2;
  } else {
    s.item_val1.assign(items, base);
    s.item_val2.assign(items, -base * 0.5f);
    s.item_val3.assign(items, base * 0.25f);
    s.item_val4.assign(items, 0.125f);
    s.item_val5.assign(items, -0.0625f);
    s.item_val6.assign(items, 1.0e-3f);
  }
  return s;
}

void build(int32_t n, int32_t solver_type, Model& m) {
  const Box box{n};
  const bool v2 = solver_type == code(SolverType::kV2);
  const int32_t side = box.side();
  // Starting from a fresh Model leaves every field not set below at its default, so the other
  // dialect's element arrays stay empty.
  m = Model();
  const char magic[8] = {'E', 'X', 'E', '1', '0', '0', ' ', ' '};
  for (int k = 0; k < 8; ++k) m.magic[k] = magic[k];
  m.solver_type = solver_type;
  m.nNodes = side * side * side;
  std::vector<float>& xyz = m.node_xyz.edit();
  xyz.resize(3 * static_cast<size_t>(m.nNodes));
  // h is the cube edge along x; y is stretched by 2 and z squeezed by 0.3, so the box spans 1 by 2
  // by 0.3 whatever n is.
  const float h = 1.0f / static_cast<float>(n);
  for (int32_t k = 0; k < side; ++k) {
    for (int32_t j = 0; j < side; ++j) {
      for (int32_t i = 0; i < side; ++i) {
        size_t at = 3 * static_cast<size_t>(box.node(i, j, k));
        xyz[at] = static_cast<float>(i) * h;
        xyz[at + 1] = static_cast<float>(j) * h * 2.0f;
        xyz[at + 2] = static_cast<float>(k) * h * 0.3f;
      }
    }
  }
  std::vector<int32_t>& solid_nodes = m.solid_nodes.edit();
  solid_nodes.reserve(24 * static_cast<size_t>(n) * n * n);
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < n; ++i) cube_tets(box, i, j, k, solid_nodes);
    }
  }
  m.nSolid = static_cast<int32_t>(m.solid_nodes.size() / 4);
  const size_t ns = static_cast<size_t>(m.nSolid);
  // The cube loop runs i fastest, so the last n cubes form the row along x at j = n - 1, k = n -
  // 1, and their 6n tetrahedra are the final solids.
  m.nRubb = 6 * n;  // the last row of cubes (V1 writes them as ordinary solids)
  fill_n<int32_t>(m.solid_code1.edit(), ns, 1, 1);
  fill_n<int32_t>(m.solid_code2.edit(), ns, 2, 1);
  Array<float>* solid_reals[] = {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03, &m.solid_prop04,
                                       &m.solid_prop05, &m.solid_prop06, &m.solid_prop08, &m.solid_prop09,
                                       &m.solid_prop10, &m.solid_prop11, &m.solid_prop12};
  float base = 2.1e5f;
  // Eleven real property arrays, each base 0.37 times the previous one with a step of 1% of it;
  // prop07 is the integer array, filled next.
  for (auto* v : solid_reals) fill_n<float>(v->edit(), ns, base, base * 0.01f), base *= 0.37f;
  fill_n<int32_t>(m.solid_prop07.edit(), ns, 1, 1);

  // Shells on the bottom face (z = 0), two per cube face.
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      int32_t a = box.node(i, j, 0), b = box.node(i + 1, j, 0), c = box.node(i + 1, j + 1, 0),
              d = box.node(i, j + 1, 0);
      // Both triangles wind so their normals point toward negative z, out of the box's bottom.
      m.shell_nodes.edit().insert(m.shell_nodes.edit().end(), {a, c, b, a, d, c});
    }
  }
  m.nShell = static_cast<int32_t>(m.shell_nodes.size() / 3);
  const size_t nsh = static_cast<size_t>(m.nShell);
  fill_n<int32_t>(m.shell_code1.edit(), nsh, 3, 1);
  fill_n<int32_t>(m.shell_code2.edit(), nsh, 1, 1);
  fill_n<float>(m.shell_param.edit(), nsh, 0.25f, 0.125f);
  Array<float>* shell_reals[] = {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03, &m.shell_prop04,
                                       &m.shell_prop05, &m.shell_prop06, &m.shell_prop08, &m.shell_prop09,
                                       &m.shell_prop10, &m.shell_prop11, &m.shell_prop12};
  base = 7.0e4f;
  for (auto* v : shell_reals) fill_n<float>(v->edit(), nsh, base, base * 0.02f), base *= 0.41f;
  fill_n<int32_t>(m.shell_prop07.edit(), nsh, 2, 1);

  // Gaps and trusses along the x edge of the box.
  const int32_t edge = n;
  if (v2) {
    m.nGap6 = edge;
    for (int32_t i = 0; i < edge; ++i) {
      // Each wedge is the triangle (i,0), (i+1,0), (i,1) in layer k = 0 and the same triangle in
      // layer k = 1.
      m.gap6_nodes.edit().insert(m.gap6_nodes.edit().end(), {box.node(i, 0, 0), box.node(i + 1, 0, 0), box.node(i, 1, 0),
                                               box.node(i, 0, 1), box.node(i + 1, 0, 1), box.node(i, 1, 1)});
    }
    fill_n<int32_t>(m.gap6_word1.edit(), static_cast<size_t>(edge), 1, 0);
    fill_n<int32_t>(m.gap6_word2.edit(), static_cast<size_t>(edge), 0, 0);
    m.nTruss = edge;
    for (int32_t i = 0; i < edge; ++i) m.truss_nodes.edit().insert(m.truss_nodes.edit().end(), {box.node(i, n, n), box.node(i + 1, n, n)});
    fill_n<int32_t>(m.truss_code.edit(), static_cast<size_t>(edge), 101, 1);
    m.nTrussTable = 2;
    m.truss_tables = {TrussTable{3, {0.0, 0.0, 0.01, 2.1e5, 0.02, 2.5e5}}, TrussTable{2, {0.0, 0.0, 1.0e100, -2.5}}};
  } else {
    m.nGap = edge;
    for (int32_t i = 0; i < edge; ++i) m.gap_nodes.edit().insert(m.gap_nodes.edit().end(), {box.node(i, 0, 0), box.node(i + 1, 0, 0)});
    fill_n<float>(m.gap_param.edit(), static_cast<size_t>(edge), 1.0e-3f, 1.0e-4f);
    m.gap_vec.assign(3 * static_cast<size_t>(edge), 0.0f);
    for (size_t g = 0; g < static_cast<size_t>(edge); ++g) m.gap_vec.edit()[3 * g + 2] = 1.0f;
    fill_n<float>(m.gap_props.edit(), 3 * static_cast<size_t>(edge), 1.0e6f, 1.0e5f);
    fill_n<float>(m.gap_prop4.edit(), static_cast<size_t>(edge), 0.3f, 0.01f);
  }

  set_example_controls(m);
  m.reserved_real = 0.0;
  m.nKukan = 4;
  const double kukan[4] = {0.0, 0.1, 0.5, 1.0};
  for (int k = 0; k < 4; ++k) m.kukan_value[k] = kukan[k], m.kukan_step[k] = 10 * (k + 1);

  // Load steps: force on a corner, the bottom fixed, pressure on the top side,
  // a directional force on the top edge.
  std::vector<int32_t> bottom, top, top_edge;
  for (int32_t j = 0; j < side; ++j) {
    for (int32_t i = 0; i < side; ++i) bottom.push_back(box.node(i, j, 0)), top.push_back(box.node(i, j, n));
  }
  for (int32_t i = 0; i < side; ++i) top_edge.push_back(box.node(i, n, n));
  // The force loads the two top back corners, x = n and x = 0; the displacement step gives all
  // side * side bottom nodes zero for values 1 to 3.
  m.load_steps.push_back(make_step(LoadStepKind::kForce, {box.node(n, n, n), box.node(0, n, n)}, 100.0f));
  m.load_steps.push_back(make_step(LoadStepKind::kDisplacement, bottom, 0.0f));
  m.load_steps.push_back(make_step(LoadStepKind::kPressure, top, 1.5f));
  m.load_steps.push_back(make_step(LoadStepKind::kDirectionalForce, top_edge, 2.5f));
  m.nLoadStep = static_cast<int32_t>(m.load_steps.size());

  Link link;
  link.link_nodes = {box.node(0, 0, n), box.node(n, 0, n), box.node(n, n, 0)};
  link.nNode = 3;
  const int32_t dof[6] = {1, 1, 1, 0, 0, 0};
  for (int k = 0; k < 6; ++k) link.dof[k] = dof[k];
  m.links.push_back(link);
  m.nLink = 1;

  if (v2) {
    ElementGroup all, first_row;
    all.tag = 10, all.vel[0] = 1.0f;
    // all lists every even-numbered solid plus shells 0 and 1; first_row lists the first 6n
    // solids, the cube row at j = 0, k = 0, so that row's even solids are in both groups.
    for (int32_t e = 0; e < m.nSolid; e += 2) all.group_solids.push_back(e);
    all.group_shells = {0, 1};
    first_row.tag = 20, first_row.vel[1] = -0.5f;
    for (int32_t e = 0; e < 6 * n; ++e) first_row.group_solids.push_back(e);
    for (auto* g : {&all, &first_row}) {
      g->nGroupSolid = static_cast<int32_t>(g->group_solids.size());
      g->nGroupShell = static_cast<int32_t>(g->group_shells.size());
      m.groups.push_back(*g);
    }
    m.nGroup = 2;
  }

  // Bodies: the bottom side as one body, an empty second body, one pair.
  m.body_flag = 1;
  m.nNodePair = 1;
  m.node_pairs = {box.node(0, 0, 0), box.node(n, n, n)};
  m.nBody = 2;
  // Body 1 reuses all shell nodes with nShell as its count; body 2 has none.
  m.bodies = {Body{1, m.nShell, m.shell_nodes}, Body{2, 0, {}}};
  m.nBodyPair = 1;
  m.body_pairs = {1, 2};
  m.body_pair_r1 = {0.5f};
  m.body_pair_r2 = {0.0f};
}

}  // namespace

int make_box_model(int32_t n, int32_t solver_type, Model& model) {
  // Zero or negative n would build no cubes, so it is refused before the Model is touched.
  if (n < 1) return -1;
  if (obtained([&] { build(n, solver_type, model); })) return 1;
  // When obtained reports failure, the partly built Model is reset to empty before -1 is returned.
  model = Model();
  return -1;
}

}  // namespace mkdeck

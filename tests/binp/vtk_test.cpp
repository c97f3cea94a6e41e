// binp vtk: the file read back with VTK's own reader (Python bindings).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "convert/face_index.h"
#include "convert/surface.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"
#include "tools/binp/check.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::TempDir;
using mkdeck::test::write_file;

// Reads a .vtu with vtkXMLUnstructuredGridReader and prints, on one line: the
// point and cell counts, the cells of each VTK type (tetra, triangle, line,
// wedge), the sum of element_kind, the sum of the named array (-1 if absent),
// the rubber cells, the boundary triangles, and the point of node 1.
constexpr const char* kReadBack = R"(import sys, vtk
r = vtk.vtkXMLUnstructuredGridReader()
r.SetFileName(sys.argv[1])
r.Update()
g = r.GetOutput()
types = [g.GetCellType(i) for i in range(g.GetNumberOfCells())]
cd = g.GetCellData()
def total(name):
    a = cd.GetArray(name)
    return -1 if a is None else int(sum(a.GetValue(i) for i in range(a.GetNumberOfTuples())))
p = g.GetPoint(1) if g.GetNumberOfPoints() > 1 else (0, 0, 0)
print(g.GetNumberOfPoints(), g.GetNumberOfCells(), types.count(10), types.count(5), types.count(3),
      types.count(13), total("element_kind"), total(sys.argv[2]), total("rubber"), total("boundary_triangle"),
      "%g %g %g" % p)
)";

// The boundary triangles of `m` as the conversion finds them: how many, how
// many belong to rubber solids, how many have a node outside the node range,
// and how many of the in-range ones `pressure` selects.
struct Surface {
  int32_t faces = 0;
  int32_t rubber = 0;
  int32_t out_of_range = 0;
  int32_t pressed = 0;
};

Surface surface_of(const Model& m, const LoadStep& pressure) {
  Surface e;
  std::vector<int32_t> owners, nodes, selection;
  EXPECT_EQ(extract_surface(m.nNodes, m.nSolid, m.solid_nodes.data(), nullptr, e.faces, owners, nodes), 1);
  EXPECT_EQ(select_pressure_faces(pressure.nItem, pressure.item_node.data(), e.faces, nodes.data(), selection), 1);
  std::vector<bool> bad(static_cast<size_t>(e.faces), false);
  for (size_t f = 0; f < bad.size(); ++f) {
    if (owners[f] >= m.nSolid - m.nRubb) ++e.rubber;
    for (size_t k = 0; k < 3; ++k) bad[f] = bad[f] || nodes[3 * f + k] < 0 || nodes[3 * f + k] >= m.nNodes;
    if (bad[f]) ++e.out_of_range;
  }
  for (int32_t f : selection) e.pressed += bad[static_cast<size_t>(f)] ? 0 : 1;
  return e;
}

// The fields that kReadBack prints.
std::vector<std::string> read_back(const std::string& python, const TempDir& dir, const std::string& vtu,
                                   const std::string& array) {
  write_file(dir.file("read_back.py"), kReadBack);
  std::string out;
  EXPECT_EQ(run_command(python + " " + dir.file("read_back.py") + " " + vtu + " " + array + " 2>&1", out), 0)
      << out;
  std::vector<std::string> fields;
  std::istringstream in(out);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

std::vector<std::string> texts(const std::vector<int64_t>& values) {
  std::vector<std::string> out;
  for (int64_t v : values) out.push_back(std::to_string(v));
  return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BinpVtk, VtkReadsTheMeshSurfaceAndPressureLoads) {
  const std::string python = vtk_python();
  if (python.empty()) GTEST_SKIP() << "no Python with the vtk module (Debian python3-vtk9)";
  TempDir dir;
  const Model m = mkdeck::test::sample_v2_model();
  const std::string path = write_model(dir, "v2.binp", m);
  const BinpRun run = binp({"vtk", path, dir.file("v2.vtu")});
  ASSERT_EQ(run.status, 0) << run.err;

  const Surface e = surface_of(m, m.load_steps.at(2));
  ASSERT_GT(e.pressed, 0);
  // 12 solids (2 rubber), 2 shells, 2 six-node gaps, 2 trusses, then the
  // surface, whose triangles take their solid's kind. The kinds, as the PROPT
  // cards number them: solid 2, rubber 4, shell 1, truss 5; a six-node gap 6.
  const int64_t cells = 12 + 2 + 2 + 2 + e.faces;
  const int64_t kinds = 10 * 2 + 2 * 4 + 2 * 1 + 2 * 6 + 2 * 5 + int64_t{e.faces - e.rubber} * 2 + int64_t{e.rubber} * 4;
  // Node 1 (0-based) sits at (11, 20, 30).
  EXPECT_EQ(read_back(python, dir, dir.file("v2.vtu"), "pressure_step_3"),
            joined(texts({12, cells, 12, 2 + e.faces, 2, 2, kinds, e.pressed, 2 + e.rubber, e.faces}),
                   {"11", "20", "30"}));
  EXPECT_EQ(run.out, "wrote " + dir.file("v2.vtu") + ": 12 points, 18 elements, " + std::to_string(e.faces) +
                         " boundary triangles, 1 pressure step\n");
}

TEST(BinpVtk, TwoNodeGapsAreLines) {
  const std::string python = vtk_python();
  if (python.empty()) GTEST_SKIP() << "no Python with the vtk module (Debian python3-vtk9)";
  TempDir dir;
  const Model m = mkdeck::test::sample_v1_model();
  ASSERT_EQ(binp({"vtk", write_model(dir, "v1.binp", m), dir.file("v1.vtu")}).status, 0);
  const Surface e = surface_of(m, m.load_steps.at(2));
  // 3 solids (1 rubber: kind 4 whatever the dialect), 2 shells, 2 gaps (kind
  // 3); node 1 at (11, 20, 30).
  const int64_t kinds = 2 * 2 + 1 * 4 + 2 * 1 + 2 * 3 + int64_t{e.faces - e.rubber} * 2 + int64_t{e.rubber} * 4;
  EXPECT_EQ(read_back(python, dir, dir.file("v1.vtu"), "pressure_step_3"),
            joined(texts({8, 7 + e.faces, 3, 2 + e.faces, 2, 0, kinds, e.pressed, 1 + e.rubber, e.faces}),
                   {"11", "20", "30"}));
}

// Cells with a node index outside the node range are left out, the file stays
// readable, and the exit status says so.
TEST(BinpVtk, CellsWithNodesOutOfRangeAreLeftOut) {
  TempDir dir;
  Model m = mkdeck::test::sample_v2_model();
  m.solid_nodes.edit()[0] = 99;
  m.shell_nodes.edit()[5] = -1;
  m.truss_nodes.edit()[3] = 12;
  const std::string path = write_model(dir, "bad.binp", m);
  const BinpRun run = binp({"vtk", path, dir.file("bad.vtu")});
  EXPECT_EQ(run.status, 1);
  const Surface e = surface_of(m, m.load_steps.at(2));
  ASSERT_GT(e.out_of_range, 0);
  const int64_t skipped = 3 + e.out_of_range;
  EXPECT_EQ(run.err, "binp: warning: " + std::to_string(skipped) +
                         " cells left out for node indices outside the node range\n");
  EXPECT_EQ(run.out, "wrote " + dir.file("bad.vtu") + ": 12 points, 15 elements, " +
                         std::to_string(e.faces - e.out_of_range) + " boundary triangles, 1 pressure step\n");

  const std::string python = vtk_python();
  if (python.empty()) GTEST_SKIP() << "no Python with the vtk module (Debian python3-vtk9)";
  const std::vector<std::string> fields = read_back(python, dir, dir.file("bad.vtu"), "pressure_step_3");
  ASSERT_GE(fields.size(), 8u);
  EXPECT_EQ(fields[1], std::to_string(18 + e.faces - skipped));
  EXPECT_EQ(fields[7], std::to_string(e.pressed));
}

TEST(BinpVtk, TheSmallestFileGivesAnEmptyGrid) {
  const std::string python = vtk_python();
  if (python.empty()) GTEST_SKIP() << "no Python with the vtk module (Debian python3-vtk9)";
  TempDir dir;
  ASSERT_EQ(binp({"vtk", write_model(dir, "min.binp", mkdeck::test::minimal_model(1)), dir.file("min.vtu")}).status,
            0);
  EXPECT_EQ(read_back(python, dir, dir.file("min.vtu"), "pressure_step_1"),
            (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "0", "-1", "0", "0", "0", "0", "0"}));
}

}  // namespace
}  // namespace mkdeck::binp::test

namespace mkdeck::binp::test {
namespace {

// Prints the point data and field data of a .vtu, read with VTK's own reader,
// as JSON: {"points": n, "point": {name: [components, values...]}, "field":
// {name: [values...]}}.
constexpr const char* kPointData = R"(import json, sys, vtk
r = vtk.vtkXMLUnstructuredGridReader()
r.SetFileName(sys.argv[1])
r.Update()
g = r.GetOutput()
def values(a):
    return [a.GetComponent(t, c) for t in range(a.GetNumberOfTuples()) for c in range(a.GetNumberOfComponents())]
pd, fd = g.GetPointData(), g.GetFieldData()
out = {"points": g.GetNumberOfPoints(), "scalars": pd.GetScalars().GetName() if pd.GetScalars() else "",
       "point": {pd.GetArrayName(i): [pd.GetArray(i).GetNumberOfComponents()] + values(pd.GetArray(i))
                 for i in range(pd.GetNumberOfArrays())},
       "field": {fd.GetArrayName(i): values(fd.GetArray(i)) for i in range(fd.GetNumberOfArrays())}}
print(json.dumps(out))
)";

// The point data binp vtk promises for `m`: node_number, and per load step
// the nodes it names and its values by kind (forces and directional-force
// magnitudes summed over the items of a node, a displacement the node's last
// item's).
nlohmann::json expected_point_data(const Model& m) {
  const size_t n = static_cast<size_t>(m.nNodes);
  nlohmann::json point = nlohmann::json::object(), field = nlohmann::json::object();
  std::vector<double> numbers(n);
  for (size_t i = 0; i < n; ++i) numbers[i] = static_cast<double>(i + 1);
  point["node_number"] = numbers;
  point["node_number"].insert(point["node_number"].begin(), 1);
  int step_number = 0;
  for (const LoadStep& s : m.load_steps) {
    const std::string k = std::to_string(++step_number);
    std::vector<double> named(n, 0), first(3 * n, 0), second(3 * n, 0), magnitude(n, 0);
    std::vector<float> first32(3 * n, 0), second32(3 * n, 0), magnitude32(n, 0);
    for (size_t i = 0; i < s.item_node.size(); ++i) {
      const int32_t node = s.item_node[i];
      if (node < 0 || node >= m.nNodes) continue;
      const size_t at = static_cast<size_t>(node);
      named[at] += 1;
      for (int c = 0; c < 3; ++c) {
        if (s.kind == 0) first32[3 * at + c] += item_value(s, c + 1, i), second32[3 * at + c] += item_value(s, c + 4, i);
        if (s.kind == 1) first32[3 * at + c] = item_value(s, c + 1, i);
      }
      if (s.kind == 3) magnitude32[at] += item_value(s, 1, i);
    }
    auto with_components = [](int components, const auto& values) {
      nlohmann::json a = nlohmann::json::array({components});
      for (auto v : values) a.push_back(static_cast<double>(v));
      return a;
    };
    point["nodes_step_" + k] = with_components(1, named);
    if (s.kind == 0) {
      point["force_step_" + k] = with_components(3, first32);
      point["force_step_" + k + "_values_4_6"] = with_components(3, second32);
    } else if (s.kind == 1) {
      point["displacement_step_" + k] = with_components(3, first32);
    } else if (s.kind == 3) {
      point["directional_force_step_" + k] = with_components(1, magnitude32);
      field["directional_force_step_" + k + "_dir"] = {static_cast<double>(s.dir[0]), static_cast<double>(s.dir[1])};
    }
  }
  return {{"points", m.nNodes}, {"scalars", "node_number"}, {"point", point}, {"field", field}};
}

TEST(BinpVtk, PointDataShowEveryLoadAndTheDecksNodeNumbers) {
  const std::string python = vtk_python();
  if (python.empty()) GTEST_SKIP() << "no Python with the vtk module (Debian python3-vtk9)";
  TempDir dir;
  write_file(dir.file("point_data.py"), kPointData);
  // The bundled V2 example (a force, a displacement, a pressure and a
  // directional-force step), and the V2 sample with a force step that names a
  // node twice and an item outside the node range.
  Model example;
  {
    LoadReport report;
    ASSERT_EQ(load_for_tool(std::string(MKDECK_SOURCE_DIR) + "/examples/EXEC.BINP", example, report), 1);
  }
  Model sample = mkdeck::test::sample_v2_model();
  LoadStep twice = mkdeck::test::make_load_step(0, {{0, 0}, {1, 1}}, {4, 4, 7, 40});
  for (size_t i = 0; i < 4; ++i) {
    twice.item_val1.edit()[i] = 1.5f * static_cast<float>(i + 1);
    twice.item_val5.edit()[i] = -0.25f;
  }
  mkdeck::test::add_load_step(sample, twice);
  const struct {
    const char* name;
    const Model* model;
  } cases[] = {{"example", &example}, {"sample", &sample}};
  for (const auto& c : cases) {
    const std::string path = write_model(dir, "m.binp", *c.model);
    ASSERT_EQ(binp({"vtk", path, dir.file("m.vtu")}).status, 0) << c.name;
    std::string out;
    ASSERT_EQ(run_command(python + " " + dir.file("point_data.py") + " " + dir.file("m.vtu"), out), 0) << out;
    EXPECT_EQ(nlohmann::json::parse(out), expected_point_data(*c.model)) << c.name;
  }
  // The example shows each kind it holds.
  const nlohmann::json shown = expected_point_data(example)["point"];
  for (const char* name : {"force_step_1", "displacement_step_2", "nodes_step_3", "directional_force_step_4"}) {
    EXPECT_TRUE(shown.contains(name)) << name;
  }
  release_model(example);
}

}  // namespace
}  // namespace mkdeck::binp::test

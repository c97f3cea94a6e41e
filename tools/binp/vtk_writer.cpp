/*
 * Builds a VTK unstructured grid from a Model and writes it with write_vtu. build_and_write
 * collects the cells kind by kind into Cells, in this order: solids, shells, gaps, six-node gaps
 * and trusses. It then adds the solids' boundary triangles from extract_surface. For each pressure
 * step it marks the boundary-triangle cells that select_pressure_faces picks, and it assembles
 * coordinates, node numbers and per-step load point data into a VtuContent. Cells with any node
 * outside the node range are dropped and counted in the summary. write_model_vtu runs all of this
 * under with_storage, which turns running out of memory into an error message.
 */
#include "tools/binp/vtk_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <deque>
#include <string>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/storage.h"
#include "convert/face_index.h"
#include "convert/surface.h"
#include "tools/binp/vtu_file.h"

namespace mkdeck::binp {
namespace {

// Arrays are written as they lie in memory, so a big-endian build fails to compile rather than
// writing wrong bytes.
static_assert(std::endian::native == std::endian::little, "the appended data is written as held");

struct Cells : CellColumns {
  // Adds the cell when all its nodes are in range; returns its index or -1.
  int64_t add(const int32_t* nodes, size_t n, uint8_t type, const CellValues& v, int32_t node_count) {
    // Six slots cover the largest cell, the six-node wedge.
    int64_t points[6];
    for (size_t k = 0; k < n; ++k) {
      // Every node is checked before push, so a rejected cell leaves nothing behind; it is only
      // counted in `skipped`.
      if (nodes[k] < 0 || nodes[k] >= node_count) {
        ++skipped;
        return -1;
      }
      points[k] = nodes[k];
    }
    return push(points, n, type, v);
  }
};

// Marks every listed element with the group's number; an index outside the
// element range names no element.
std::vector<int32_t> group_map(const Model& m, int32_t count, bool solids) {
  // Groups are numbered from 1 in m.groups order, and 0 means no group. An element listed in
  // groups 1 and 2 ends up with 2, because the last group wins.
  std::vector<int32_t> map(static_cast<size_t>(std::max(count, 0)), 0);
  int32_t number = 0;
  for (const ElementGroup& g : m.groups) {
    ++number;
    for (int32_t index : solids ? g.group_solids : g.group_shells) {
      if (index >= 0 && index < count) map[static_cast<size_t>(index)] = number;
    }
  }
  return map;
}

template <class V>
int32_t at(const V& v, size_t i) {
  // Missing entries read as 0, so a code array shorter than the elements is tolerated.
  return i < v.size() ? v[i] : 0;
}

// Solid values shared by a solid's cell and its boundary triangles.
CellValues solid_values(const Model& m, const std::vector<int32_t>& groups, int32_t first_rubber, size_t i) {
  // The rubbers are the last solids: with 10 solids and nRubb 3, first_rubber is 7 and indices 7
  // to 9 are rubber.
  const bool rubber = static_cast<int64_t>(i) >= first_rubber;
  CellValues v;
  v.kind = rubber ? ElementKind::kRubber : ElementKind::kSolid;
  v.number = static_cast<int32_t>(i) + 1;
  v.rubber = rubber ? 1 : 0;
  v.group = at(groups, i);
  v.code1 = at(m.solid_code1, i);
  v.code2 = at(m.solid_code2, i);
  return v;
}

// The point data of the load steps (tools/binp/vtu_file.h), each step's
// items whose node is in the node range.
struct LoadData {
  std::deque<StepPointData<float>> steps;  // stay where they are as more are added
  std::vector<DataArray> point_data;
  std::vector<DataArray> field_data;

  void add(const Model& m, int32_t node_count) {
    int64_t number = 0;
    for (const LoadStep& step : m.load_steps) {
      // Each step gets point data for every node, and only the items with a node in range are
      // added.
      StepPointData<float>& data = steps.emplace_back(step.kind, static_cast<size_t>(node_count));
      if (step.kind == code(LoadStepKind::kDirectionalForce)) data.set_dir(step.dir[0], step.dir[1]);
      for (size_t i = 0; i < step.item_node.size(); ++i) {
        const int32_t node = step.item_node[i];
        if (node < 0 || node >= node_count) continue;
        float values[6];
        for (int k = 0; k < 6; ++k) values[k] = item_value(step, k + 1, i);
        data.add(static_cast<size_t>(node), values);
      }
      // Steps are numbered from 1 over all load steps, the same count build_and_write uses for its
      // pressure arrays.
      data.put(++number, point_data, field_data);
    }
  }
};

int build_and_write(const Model& m, const std::string& path, std::span<const InputFile> inputs, VtuSummary& summary,
                    std::string& error) {
  // Negative counts become zero, and nRubb is clamped to [0, solids] so that first_rubber never
  // goes negative.
  const int32_t node_count = std::max(m.nNodes, 0);
  const int32_t solids = std::max(m.nSolid, 0);
  const int32_t rubb = std::clamp(m.nRubb, 0, solids);
  const int32_t first_rubber = solids - rubb;
  const std::vector<int32_t> solid_groups = group_map(m, solids, true);
  const std::vector<int32_t> shell_groups = group_map(m, std::max(m.nShell, 0), false);

  Cells cells;
  // Stops early when solid_nodes holds fewer than four nodes per counted solid.
  for (size_t i = 0; i < static_cast<size_t>(solids) && 4 * i + 4 <= m.solid_nodes.size(); ++i) {
    cells.add(m.solid_nodes.data() + 4 * i, 4, kVtkTetra, solid_values(m, solid_groups, first_rubber, i), node_count);
  }
  // Shells, gaps and trusses are counted by the length of their node arrays, not by a model count;
  // a trailing partial element is ignored.
  for (size_t i = 0; 3 * i + 3 <= m.shell_nodes.size(); ++i) {
    const CellValues v{ElementKind::kShell, static_cast<int32_t>(i) + 1, 0, at(shell_groups, i),
                       at(m.shell_code1, i), at(m.shell_code2, i)};
    cells.add(m.shell_nodes.data() + 3 * i, 3, kVtkTriangle, v, node_count);
  }
  for (size_t i = 0; 2 * i + 2 <= m.gap_nodes.size(); ++i) {
    const CellValues v{ElementKind::kGap, static_cast<int32_t>(i) + 1, 0, 0, 0, 0};
    cells.add(m.gap_nodes.data() + 2 * i, 2, kVtkLine, v, node_count);
  }
  for (size_t i = 0; 6 * i + 6 <= m.gap6_nodes.size(); ++i) {
    const CellValues v{ElementKind::kGap6, static_cast<int32_t>(i) + 1, 0, 0, 0, 0};
    cells.add(m.gap6_nodes.data() + 6 * i, 6, kVtkWedge, v, node_count);
  }
  for (size_t i = 0; 2 * i + 2 <= m.truss_nodes.size(); ++i) {
    const CellValues v{ElementKind::kTruss, static_cast<int32_t>(i) + 1, 0, 0, at(m.truss_code, i), 0};
    cells.add(m.truss_nodes.data() + 2 * i, 2, kVtkLine, v, node_count);
  }

  // The boundary triangles, as the V2 conversion finds them: over all solids.
  int32_t face_count = 0;
  std::vector<int32_t> owners, face_nodes;
  // The surface is extracted only when solid_nodes covers every counted solid; otherwise
  // face_count stays 0 and there are no boundary triangles.
  const bool whole = m.solid_nodes.size() >= 4 * static_cast<size_t>(solids);
  if (whole && extract_surface(m.nNodes, m.nSolid, m.solid_nodes.data(), nullptr, face_count, owners,
                               face_nodes) != 1) {
    error = "the surface extraction ran out of storage";
    return -1;
  }
  summary.boundary_faces = face_count;
  // Maps each face's position in the extraction to its cell index, or -1 when its triangle was
  // dropped for an out-of-range node.
  std::vector<int64_t> face_cell(static_cast<size_t>(face_count), -1);
  for (size_t f = 0; f < face_cell.size(); ++f) {
    // A boundary triangle carries its owning solid's number, group and codes, and the boundary
    // flag marks it apart from the solid's own cell.
    CellValues v = solid_values(m, solid_groups, first_rubber, static_cast<size_t>(owners[f]));
    v.boundary = true;
    face_cell[f] = cells.add(face_nodes.data() + 3 * f, 3, kVtkTriangle, v, node_count);
    if (face_cell[f] >= 0) ++summary.faces;
  }

  // Taken after the boundary triangles are added, so each pressure mark array covers every cell.
  const size_t cell_count = cells.types.size();
  std::vector<DataArray> cell_data = cells.cell_data();
  std::vector<std::vector<int32_t>> pressure;
  std::vector<int32_t> selection;
  PressureFaceIndex index;
  if (build_pressure_face_index(face_count, face_nodes.data(), index) != 1) {
    error = "the face index ran out of storage";
    return -1;
  }
  pressure.reserve(m.load_steps.size());
  size_t s = 0;
  for (const LoadStep& step : m.load_steps) {
    // `s` counts every load step, so a pressure array's name carries the step's position among all
    // steps.
    ++s;
    if (step.kind != code(LoadStepKind::kPressure)) continue;
    std::vector<int32_t>& marks = pressure.emplace_back(cell_count, 0);
    // With no boundary faces nothing can be selected, so the selection call is skipped and the
    // step's marks stay all 0.
    if (face_count > 0 && select_pressure_faces(index, step.nItem, step.item_node.data(), selection) != 1) {
      error = "the face selection ran out of storage";
      return -1;
    }
    if (face_count > 0) {
      for (int32_t position : selection) {
        const int64_t cell = face_cell[static_cast<size_t>(position)];
        // Only the cells of boundary triangles are marked 1; faces whose triangle was dropped mark
        // nothing.
        if (cell >= 0) marks[static_cast<size_t>(cell)] = 1;
      }
    }
    cell_data.push_back(array(step_array(LoadStepKind::kPressure, static_cast<int64_t>(s)), "Int32", 1, marks));
  }

  // Takes at most three coordinates per counted node; when node_xyz is shorter, the missing ones
  // are filled with 0 below.
  std::vector<float> xyz(m.node_xyz.begin(),
                         m.node_xyz.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                                  m.node_xyz.size(), 3 * static_cast<size_t>(node_count))));
  xyz.resize(3 * static_cast<size_t>(node_count), 0.0f);
  const std::vector<DataArray> cell_arrays = cells.cell_arrays();
  std::vector<int32_t> node_number(static_cast<size_t>(node_count));
  for (size_t i = 0; i < node_number.size(); ++i) node_number[i] = static_cast<int32_t>(i) + 1;
  LoadData loads;
  // node_number is added before the load arrays, so it comes first in the point data; it is also
  // named as the point scalars.
  loads.point_data.push_back(array("node_number", "Int32", 1, node_number));
  loads.add(m, node_count);
  summary.points = node_count;
  summary.cells = static_cast<int64_t>(cell_count);
  summary.skipped_cells = cells.skipped;
  summary.pressure_steps = static_cast<int64_t>(pressure.size());
  VtuContent content;
  content.points = node_count;
  content.cells = static_cast<int64_t>(cell_count);
  content.field_data = std::move(loads.field_data);
  content.xyz = array("Points", "Float32", 3, xyz);
  content.cell_arrays = cell_arrays;
  content.point_data = std::move(loads.point_data);
  content.point_scalars = "node_number";
  content.cell_data = cell_data;
  // write_vtu sets summary.to_standard_output itself.
  return write_vtu(path, content, inputs, summary.to_standard_output, error);
}

}  // namespace

int write_model_vtu(const Model& m, const std::string& path, std::span<const InputFile> inputs, VtuSummary& summary,
                    std::string& error) {
  // Resets the summary so that no counts survive from an earlier call, even when this one fails
  // early.
  summary = VtuSummary{};
  // The second callback sets `error` to "out of memory" when storage runs out during the build or
  // the write.
  return with_storage([&] { return build_and_write(m, path, inputs, summary, error); },
                      [&] { error = "out of memory"; });
}

}  // namespace mkdeck::binp

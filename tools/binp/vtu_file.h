// A VTK XML unstructured grid (.vtu) written whole: the XML header naming every
// array, then the arrays' raw bytes appended in the same order (each after its
// UInt64 byte count). Written beside the target and renamed into place
// (tools/binp/output_file.h), or to standard output itself. `binp vtk` (a
// model) and `binp deck vtk` (a deck) both write through it, and both make
// their cell data and their load steps' arrays here, so that the two files
// name and number everything alike:
//
// Cell data, Int32 each, for every cell:
//   element_kind       the element's kind (base/codes.h: 1 shell, 2 solid,
//                      3 two-node gap, 4 rubber solid, 5 truss, 6 six-node
//                      gap), the digit of its PROPT cards
//   element_number     1-based number of the element within its kind
//   rubber             1 for a rubber solid
//   group              1-based number of the element group of a solid or shell
//   propt_code1        code1 of its PROPT cards (a truss's code)
//   propt_code2        code2 of its PROPT cards
//   boundary_triangle  1 for a boundary triangle of the solids, which carries
//                      every other value of its solid; 0 for an element
// and for each load step N (1-based) that is a pressure, "pressure_step_N": 1
// on the boundary triangles it loads.
//
// Point data of load step N: "nodes_step_N", how many of its items name the
// node; by the step's kind (named as base/codes.h names it),
// "force_step_N" and "force_step_N_values_4_6" (values 1 to 3 and 4 to 6,
// summed over the items of a node), "displacement_step_N" (values 1 to 3 of
// the node's last item), "directional_force_step_N" (the magnitudes, summed);
// field data "directional_force_step_N_dir", the step's dir pair.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/codes.h"
#include "tools/binp/output_file.h"

namespace mkdeck::binp {

// One array of the file, viewing values its caller keeps.
struct DataArray {
  std::string name;
  const char* type;  // VTK's name of the value type: "Int32", "Float64", ...
  int components;
  const void* data;
  uint64_t bytes;
  int64_t tuples = -1;  // field data: its tuples (written as NumberOfTuples)
};

template <class T>
DataArray array(std::string name, const char* type, int components, const std::vector<T>& v) {
  return {std::move(name), type, components, v.data(), v.size() * sizeof(T)};
}

// VTK cell types.
inline constexpr uint8_t kVtkLine = 3;
inline constexpr uint8_t kVtkTriangle = 5;
inline constexpr uint8_t kVtkTetra = 10;
inline constexpr uint8_t kVtkWedge = 13;

// The values each cell carries into the cell arrays.
struct CellValues {
  ElementKind kind = ElementKind::kSolid;
  int32_t number = 0, rubber = 0, group = 0, code1 = 0, code2 = 0;
  bool boundary = false;  // a boundary triangle of the solids
};

// The cells of a grid, column by column.
struct CellColumns {
  std::vector<int64_t> connectivity, offsets;
  std::vector<uint8_t> types;
  std::vector<int32_t> kind, number, rubber, group, code1, code2, boundary;
  int64_t skipped = 0;  // cells left out by the caller

  // Adds a cell of the n point indices at `points`; its index.
  int64_t push(const int64_t* points, size_t n, uint8_t type, const CellValues& v);
  // connectivity, offsets and types.
  std::vector<DataArray> cell_arrays() const;
  // element_kind, element_number, rubber, group, propt_code1, propt_code2,
  // boundary_triangle: the cell data every grid starts with.
  std::vector<DataArray> cell_data() const;
};

// The name of an array of load step `step` (1-based): "<kind>_step_N" and
// `suffix` after it.
std::string step_array(LoadStepKind kind, int64_t step, const char* suffix = "");

// The point data of one load step, item by item (T: float for a model's
// values, double for a deck's as read); `kind` the step's, or a value none of
// the kinds with nodal values (a pressure, a kind no deck has): then only the
// node counts.
template <class T>
class StepPointData {
 public:
  StepPointData(int32_t kind, size_t points);
  // An item naming point `point`, with its values: six of a force, three of
  // a displacement, the one magnitude of a directional force; none of other
  // kinds.
  void add(size_t point, const T* values);
  void set_dir(int32_t first, int32_t second) { dir_ = {first, second}; }
  // The step's arrays, viewing this object (which must outlive them).
  void put(int64_t step, std::vector<DataArray>& point_data, std::vector<DataArray>& field_data) const;

 private:
  const CodeName* kind_;  // nullptr: only the node counts
  std::vector<int32_t> nodes_;
  std::vector<T> first_, second_;
  std::vector<int32_t> dir_;
};
extern template class StepPointData<float>;
extern template class StepPointData<double>;

struct VtuContent {
  int64_t points = 0;
  int64_t cells = 0;
  std::vector<DataArray> field_data;  // of the whole grid (may be empty)
  DataArray xyz;                      // the points
  std::vector<DataArray> cell_arrays; // connectivity, offsets, types
  std::vector<DataArray> point_data;
  const char* point_scalars = nullptr;  // the point array shown first (none: null)
  std::vector<DataArray> cell_data;     // its first shown is "element_kind"
};

// 1 written; -1 with `error` set when `path` is the same file as one of
// `inputs` (nothing written), or when it cannot be opened or written (why, in
// the system's words). `to_standard_output` tells whether
// the file went to standard output itself.
int write_vtu(const std::string& path, const VtuContent& content, std::span<const InputFile> inputs,
              bool& to_standard_output, std::string& error);

}  // namespace mkdeck::binp

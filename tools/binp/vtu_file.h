// A VTK XML unstructured grid (.vtu) written whole: the XML header naming every
// array, then the arrays' raw bytes appended in the same order (each after its
// UInt64 byte count). Written beside the target and renamed into place
// (tools/binp/output_file.h), or to standard output itself. `binp vtk` (a
// model) and `binp deck vtk` (a deck) both write through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// 1 written, -1 with `error` set. `to_standard_output` tells whether the
// file went to standard output itself.
int write_vtu(const std::string& path, const VtuContent& content, bool& to_standard_output, std::string& error);

}  // namespace mkdeck::binp

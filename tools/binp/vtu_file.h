// A VTK XML unstructured grid (.vtu) written whole: the XML header naming every
// array, then the arrays' raw bytes appended in the same order (each after its
// UInt64 byte count). Written beside the target and renamed into place
// (tools/binp/output_file.h), or to standard output itself. `binp vtk` (a
// model) and `binp deck vtk` (a deck) both write through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// The values each cell carries into the cell arrays.
struct CellValues {
  int32_t kind = 0, number = 0, rubber = 0, group = 0, propt_kind = 0, code1 = 0, code2 = 0;
};

// The cells of a grid, column by column.
struct CellColumns {
  std::vector<int64_t> connectivity, offsets;
  std::vector<uint8_t> types;
  std::vector<int32_t> kind, number, rubber, group, propt_kind, code1, code2;
  int64_t skipped = 0;  // cells left out by the caller

  // Adds a cell of the n point indices at `points`; its index.
  int64_t push(const int64_t* points, size_t n, uint8_t type, const CellValues& v);
  // connectivity, offsets and types.
  std::vector<DataArray> cell_arrays() const;
  // element_kind, element_number, rubber, group, propt_kind, propt_code1,
  // propt_code2: the cell data every grid starts with.
  std::vector<DataArray> cell_data() const;
};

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

// 1 written; 0 with `error` set when `path` is the same file as one of
// `inputs` (nothing written); -1 with `error` set when it cannot be opened or
// written (why, in the system's words). `to_standard_output` tells whether
// the file went to standard output itself.
int write_vtu(const std::string& path, const VtuContent& content, std::span<const InputFile> inputs,
              bool& to_standard_output, std::string& error);

}  // namespace mkdeck::binp

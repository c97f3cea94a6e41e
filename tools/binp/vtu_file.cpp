/*
 * Turns a grid's cell columns and per-step load values into DataArray views and writes the whole
 * .vtu file from them. CellColumns::push grows connectivity, offsets, types and the seven
 * cell-data columns together, so each column holds one entry per cell. StepPointData gathers one
 * load step's items per node and hands them out through put. write_vtu first lays out the XML
 * header, giving each array its byte offset, then streams the raw bytes in that same order. The
 * vectors behind the arrays must therefore outlive the call unchanged.
 */
#include "tools/binp/vtu_file.h"

#include <cerrno>
#include <cstdio>
#include <type_traits>

namespace mkdeck::binp {
namespace {

// NumberOfComponents is left out for scalars, and NumberOfTuples appears only when tuples was set
// (field data), since its default is -1.
std::string data_array(const DataArray& a, uint64_t offset, int indent) {
  std::string text(static_cast<size_t>(indent), ' ');
  text += "<DataArray type=\"" + std::string(a.type) + "\" Name=\"" + a.name + "\"";
  if (a.components > 1) text += " NumberOfComponents=\"" + std::to_string(a.components) + "\"";
  if (a.tuples >= 0) text += " NumberOfTuples=\"" + std::to_string(a.tuples) + "\"";
  return text + " format=\"appended\" offset=\"" + std::to_string(offset) + "\"/>\n";
}

// Whether all `bytes` went out; when not, `why` is set to the failed write's
// error number.
bool write_bytes(std::FILE* f, const void* data, size_t bytes, int& why) {
  // A zero-byte array skips fwrite, so an empty array never counts as a failed write.
  if (bytes == 0 || std::fwrite(data, 1, bytes, f) == bytes) return true;
  why = errno;
  return false;
}

}  // namespace

int64_t CellColumns::push(const int64_t* points, size_t n, uint8_t type, const CellValues& v) {
  connectivity.insert(connectivity.end(), points, points + n);
  // offsets holds each cell's running end in connectivity: a triangle then a tetra gives offsets 3
  // then 7.
  offsets.push_back(static_cast<int64_t>(connectivity.size()));
  types.push_back(type);
  kind.push_back(code(v.kind));
  number.push_back(v.number);
  rubber.push_back(v.rubber);
  group.push_back(v.group);
  code1.push_back(v.code1);
  code2.push_back(v.code2);
  boundary.push_back(v.boundary ? 1 : 0);
  return static_cast<int64_t>(types.size()) - 1;
}

std::vector<DataArray> CellColumns::cell_arrays() const {
  return {array("connectivity", "Int64", 1, connectivity), array("offsets", "Int64", 1, offsets),
          array("types", "UInt8", 1, types)};
}

std::vector<DataArray> CellColumns::cell_data() const {
  return {array("element_kind", "Int32", 1, kind),   array("element_number", "Int32", 1, number),
          array("rubber", "Int32", 1, rubber),       array("group", "Int32", 1, group),
          array("propt_code1", "Int32", 1, code1),   array("propt_code2", "Int32", 1, code2),
          array("boundary_triangle", "Int32", 1, boundary)};
}

std::string step_array(LoadStepKind kind, int64_t step, const char* suffix) {
  return std::string(kLoadStepKinds.of(kind).name) + "_step_" + std::to_string(step) + suffix;
}

namespace {

// The values an item of each kind carries into the point data, per point.
int width_of(const CodeName* kind) {
  if (kind == nullptr) return 0;
  switch (static_cast<LoadStepKind>(kind->value)) {
    case LoadStepKind::kForce: return 3;  // values 1 to 3 here, 4 to 6 in the second array
    case LoadStepKind::kDisplacement: return 3;
    case LoadStepKind::kDirectionalForce: return 1;
    case LoadStepKind::kPressure: return 0;
  }
  return 0;
}

}  // namespace

template <class T>
StepPointData<T>::StepPointData(int32_t kind, size_t points) : kind_(kLoadStepKinds.find(kind)), nodes_(points, 0) {
  // Kinds without per-node values, and codes the table does not know, become nullptr, so add and
  // put keep only the node counts.
  if (width_of(kind_) == 0) kind_ = nullptr;
  const size_t width = static_cast<size_t>(width_of(kind_));
  first_.assign(width * points, T{0});
  // Only a force has values 4 to 6, so second_ stays empty for every other kind.
  if (kind == code(LoadStepKind::kForce)) second_.assign(width * points, T{0});
}

template <class T>
void StepPointData<T>::add(size_t point, const T* values) {
  // point must be below the points count given to the constructor; the count is kept for every
  // kind, pressure included.
  ++nodes_[point];
  if (kind_ == nullptr) return;
  switch (static_cast<LoadStepKind>(kind_->value)) {
    case LoadStepKind::kForce:
      // Forces sum per node: two items on one node with x values 1 and 2 give 3.
      for (size_t c = 0; c < 3; ++c) first_[3 * point + c] += values[c], second_[3 * point + c] += values[3 + c];
      return;
    case LoadStepKind::kDisplacement:
      for (size_t c = 0; c < 3; ++c) first_[3 * point + c] = values[c];  // the node's last item
      return;
    case LoadStepKind::kDirectionalForce:
      first_[point] += values[0];
      return;
    case LoadStepKind::kPressure:
      return;
  }
}

template <class T>
void StepPointData<T>::put(int64_t step, std::vector<DataArray>& point_data,
                           std::vector<DataArray>& field_data) const {
  const char* type = std::is_same_v<T, float> ? "Float32" : "Float64";
  // The node-count array goes out for every step, so a step without nodal values still shows which
  // nodes its items name.
  point_data.push_back(array("nodes_step_" + std::to_string(step), "Int32", 1, nodes_));
  if (kind_ == nullptr) return;
  const auto kind = static_cast<LoadStepKind>(kind_->value);
  point_data.push_back(array(step_array(kind, step), type, width_of(kind_), first_));
  if (kind == LoadStepKind::kForce) point_data.push_back(array(step_array(kind, step, "_values_4_6"), type, 3, second_));
  // The dir pair appears only after set_dir, as one tuple of two Int32 components in the grid's
  // field data.
  if (kind == LoadStepKind::kDirectionalForce && dir_.size() == 2) {
    DataArray d = array(step_array(kind, step, "_dir"), "Int32", 2, dir_);
    d.tuples = 1;
    field_data.push_back(std::move(d));
  }
}

template class StepPointData<float>;
template class StepPointData<double>;

int write_vtu(const std::string& path, const VtuContent& c, std::span<const InputFile> inputs,
              bool& to_standard_output, std::string& error) {
  to_standard_output = false;
  uint64_t offset = 0;
  // Each array takes an 8-byte UInt64 length plus its bytes in the appended block: a 12-byte array
  // at offset 0 puts the next at 20.
  auto next = [&](const DataArray& a) {
    const uint64_t at = offset;
    offset += sizeof(uint64_t) + a.bytes;
    return at;
  };
  std::string xml = "<?xml version=\"1.0\"?>\n";
  xml += "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n";
  xml += "  <UnstructuredGrid>\n";
  if (!c.field_data.empty()) {
    xml += "    <FieldData>\n";
    for (const DataArray& a : c.field_data) xml += data_array(a, next(a), 6);
    xml += "    </FieldData>\n";
  }
  xml += "    <Piece NumberOfPoints=\"" + std::to_string(c.points) + "\" NumberOfCells=\"" + std::to_string(c.cells) +
         "\">\n";
  xml += "      <Points>\n" + data_array(c.xyz, next(c.xyz), 8) + "      </Points>\n";
  xml += "      <Cells>\n";
  for (const DataArray& a : c.cell_arrays) xml += data_array(a, next(a), 8);
  xml += "      </Cells>\n";
  xml += c.point_scalars != nullptr ? "      <PointData Scalars=\"" + std::string(c.point_scalars) + "\">\n"
                                    : std::string("      <PointData>\n");
  for (const DataArray& a : c.point_data) xml += data_array(a, next(a), 8);
  xml += "      </PointData>\n";
  xml += "      <CellData Scalars=\"element_kind\">\n";
  for (const DataArray& a : c.cell_data) xml += data_array(a, next(a), 8);
  xml += "      </CellData>\n";
  // The underscore starts the appended block; VTK counts every offset from the byte after it.
  xml += "    </Piece>\n  </UnstructuredGrid>\n  <AppendedData encoding=\"raw\">\n   _";

  // Under a temporary name until it is complete.
  OutputFile file;
  if (const int opened = file.open(path, error, inputs); opened != 1) return opened;
  to_standard_output = file.to_standard_output();
  std::FILE* f = file.file();
  int why = 0;
  bool ok = write_bytes(f, xml.data(), xml.size(), why);
  auto put = [&](const DataArray& a) {
    // After the first failed write ok stays false and later writes are skipped, so why keeps the
    // first error number.
    ok = ok && write_bytes(f, &a.bytes, sizeof a.bytes, why) && write_bytes(f, a.data, a.bytes, why);
  };
  // In the order of their offsets.
  for (const DataArray& a : c.field_data) put(a);
  put(c.xyz);
  for (const DataArray& a : c.cell_arrays) put(a);
  for (const DataArray& a : c.point_data) put(a);
  for (const DataArray& a : c.cell_data) put(a);
  const std::string tail = "\n  </AppendedData>\n</VTKFile>\n";
  ok = ok && write_bytes(f, tail.data(), tail.size(), why);
  if (!ok) return file.fail(why, error);  // the temporary file goes with it
  return file.commit(error);
}

}  // namespace mkdeck::binp

// binp._binp: the C++ half of the Python module binp (python/binp/), split
// along its concerns:
//
//   schema.cpp  schema(): the run-time schema of the model file
//               (model/schema.h) as Python values, for the Python classes;
//   load.cpp    load(path): a loaded model's fields as Python values, its
//               arrays read-only numpy arrays that view the mapped file;
//               record(mapped, list, i): one record, read when asked for;
//   build.cpp   a Model made of Python values (each array used in place),
//               made whole by the completion routine (model/completion.h):
//               complete(fields) for update_counts, encode(fields);
//   save.cpp    save(fields, path): written beside `path` and renamed into
//               place, as binp writes its files (tools/binp/output_file.h);
//   tools.cpp   check, mesh_quality, surface, pressure_faces, convert, and a
//               loaded model's warnings(), intact() and file_mapped();
//   deck.cpp    read_deck(path, incomplete), deck_schema(dialect),
//               diff(a, b, ...): solver decks read back with the deck reader
//               (its arrays moved into numpy) and compared as `binp diff` does.
//
// No C++ exception other than pybind11's own crosses into Python: a field that
// does not fit raises ValueError or TypeError naming it; a file that mkdeck
// rejects raises binp.ModelFileError, a deck the reader refuses
// binp.DeckError; a file the system cannot open or read the OSError of its
// errno; a lack of storage, wherever the C++ half meets it, MemoryError. The
// C++ libraries below answer by result codes (1 done, -1 not, with the reason
// beside it); the work they do without the GIL runs through run_without_gil,
// which catches a lack of storage the one way the converter does
// (base/storage.h).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/storage.h"
#include "model/completion.h"
#include "model/loader.h"
#include "model/model.h"
#include "tools/binp/check.h"

namespace mkdeck::python {

namespace py = pybind11;

// A loaded model: the Model (with the mapping of its file) that the numpy
// arrays of its fields view.
struct MappedModel {
  Model model;
  binp::LoadReport report;
  std::string path;
  // Where each record starts in the file, by list, found at the first record
  // asked for.
  std::unique_ptr<std::vector<std::pair<std::string, std::vector<uint64_t>>>> starts;
  ~MappedModel() { release_model(model); }
};

// The numpy type of a field's values.
const char* dtype_name(layout::Type type);
template <class T>
const char* dtype_name() {
  return dtype_name(layout::type_of<T>());
}

// Values at `bytes` as a read-only numpy array whose base is `base`; a copy of
// its own when `base` is None.
py::array read_only(const py::dtype& dtype, std::vector<py::ssize_t> shape, const void* bytes,
                    const py::object& base);

// --- errors

// Raises binp.ModelFileError (a ValueError) with the loader's account.
[[noreturn]] void raise_model_file_error(const std::string& message, const std::string& path,
                                         const LoadDiagnostic& diag);
[[noreturn]] void raise_value_error(const std::string& message);
[[noreturn]] void raise_type_error(const std::string& message);
// ModelFileError for a loaded model whose file changed or was cut since.
[[noreturn]] void raise_changed(const MappedModel& mapped);
// ModelFileError for a model the loader would reject.
[[noreturn]] void raise_not_valid(const LoadDiagnostic& diag);
// OSError for `path` with the error number `error`.
[[noreturn]] void raise_os_error(int error, const std::string& path);
// MemoryError: storage could not be obtained.
[[noreturn]] void raise_no_storage();

// Runs `step` without the GIL, as obtained() runs its steps (base/storage.h),
// and raises MemoryError when storage ran out in it. `step` touches no Python
// object and throws nothing else.
template <class Step>
void run_without_gil(Step&& step) {
  bool stored = false;
  {
    py::gil_scoped_release unlocked;
    stored = obtained(std::forward<Step>(step));
  }
  if (!stored) raise_no_storage();
}

// --- schema.cpp
py::list schema();

// --- load.cpp
py::tuple load(const std::string& path);
py::dict record(const py::object& mapped, const std::string& list, size_t index);
// Where each record of the list `list` (its Model member) of a loaded model
// starts in its file.
const std::vector<uint64_t>& record_starts(MappedModel& mapped, const std::string& list);
// Record `index` of that list, read from the file (its arrays view the file);
// raises when the file no longer holds it.
template <class R>
R file_record(MappedModel& mapped, const std::string& list, size_t index) {
  const ModelFileImage* image = mapped.model.file.get();
  if (image == nullptr) raise_changed(mapped);
  const std::vector<uint64_t>& starts = record_starts(mapped, list);
  if (index >= starts.size()) throw py::index_error(list + " index out of range");
  uint64_t offset = starts[index];
  R record{};
  if (!read_record(*image, offset, record)) note_image_changed(*image);
  // A record read from a file cut or changed since it was loaded may be zeros.
  if (!model_file_intact(mapped.model)) raise_changed(mapped);
  return record;
}

// --- build.cpp

// A Model made of the Python values of its fields (`fields`, as
// Model._fields() gives them), its arrays viewing the numpy arrays it keeps;
// loaded files among them are `sources`.
struct BuiltModel {
  Model model;
  std::vector<py::object> keep;
  std::vector<MappedModel*> sources;
  GivenFields given;
  BuiltModel() = default;
  BuiltModel(const BuiltModel&) = delete;
  BuiltModel& operator=(const BuiltModel&) = delete;
};
// Builds and completes `out` from `fields`; raises ValueError or TypeError
// naming the first field that does not fit.
void build_model(const py::dict& fields, BuiltModel& out);
// The counts and flags of the model `fields` describe, made whole (fields
// listed under "_left_out" left out): {"counts": {...}, "lists": {list: [...]}}.
py::dict complete(const py::dict& fields);
py::bytes encode(const py::dict& fields);
// Refuses a model whose values come from a loaded file that changed or was
// cut since it was loaded (its pages may read as zeros).
void require_intact(const std::vector<MappedModel*>& sources);
// The bytes after the last field of a loaded file given with `fields`.
std::pair<const uint8_t*, size_t> trailing_of(const py::dict& fields);

// --- save.cpp
void save(const py::dict& fields, const std::string& path);

// --- tools.cpp
py::tuple check(const std::string& path);
py::dict mesh_quality(const py::dict& fields);
py::list warnings(const MappedModel& mapped);
bool intact(const MappedModel& mapped);
bool file_mapped(const MappedModel& mapped);
py::tuple surface(int32_t node_count, const py::array_t<int32_t, py::array::c_style>& solid_nodes);
py::array pressure_faces(const py::array_t<int32_t, py::array::c_style>& item_node,
                         const py::array_t<int32_t, py::array::c_style>& face_nodes);
py::tuple convert(const std::vector<std::string>& args, int threads);

// --- deck.cpp
py::dict read_deck(const std::string& path, bool incomplete);
py::list deck_schema(int dialect);
py::dict diff_decks(const std::string& a, const std::string& b, double rtol, double atol, int64_t max_listed,
                    bool incomplete);

}  // namespace mkdeck::python

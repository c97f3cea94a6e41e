// binp._binp: the C++ half of the Python module binp (python/binp/).
//
// Everything here walks the one description of the model file
// (model/layout.h), so no field is listed twice:
//   schema()        every field with its kind, value type, values per element
//                   and the count that sizes it, for the Python classes;
//   load(path)      a loaded model's fields as Python values, its arrays as
//                   read-only numpy arrays that view the mapped file (their
//                   base is the MappedModel that holds the mapping);
//   encode(fields)  the file image of a model given as Python values, each
//                   array used in place (no copy) while it is encoded, the
//                   image loaded once more before it is handed back;
//   save(fields, path)  the same, written beside `path`, loaded, renamed;
//   record(mapped, list, i)  one record of a loaded model, read when asked for;
//   check(path), mesh_quality(fields), surface(...), pressure_faces(...),
//   convert(args, threads), and a loaded model's warnings() and intact();
//   read_deck(path, incomplete), deck_schema(dialect), diff(a, b, ...)
//                   solver decks read back with the deck reader (its arrays
//                   moved into numpy) and compared as `binp diff` does.
//
// No C++ exception other than pybind11's own crosses into Python: a field that
// does not fit raises ValueError or TypeError naming it; a file that mkdeck
// rejects raises binp.ModelFileError.

#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "convert/conversion_check.h"
#include "convert/face_index.h"
#include "convert/surface.h"
#include "driver/driver.h"
#include "model/layout.h"
#include "model/load_diagnostic.h"
#include "model/model.h"
#include "model/model_file_image.h"
#include "model/model_file_writer.h"
#include "tools/binp/binp.h"
#include "tools/binp/check.h"
#include "tools/binp/mesh_quality.h"
#include "tools/binp/written_file.h"
#include "tools/binp/diff.h"
#include "reader/deck.h"

namespace py = pybind11;

namespace mkdeck::python {
namespace {

// ---------------------------------------------------------------------------
// Names and types

template <class T>
const char* dtype_name() {
  if constexpr (std::is_same_v<T, int32_t>) return "<i4";
  if constexpr (std::is_same_v<T, float>) return "<f4";
  if constexpr (std::is_same_v<T, double>) return "<f8";
}

// The Model member a list of records is held in, by the record's type.
template <class R>
const char* list_attribute() {
  if constexpr (std::is_same_v<R, TrussTable>) return "truss_tables";
  if constexpr (std::is_same_v<R, LoadStep>) return "load_steps";
  if constexpr (std::is_same_v<R, Link>) return "links";
  if constexpr (std::is_same_v<R, ElementGroup>) return "groups";
  if constexpr (std::is_same_v<R, Body>) return "bodies";
}

template <class R>
const char* record_class() {
  if constexpr (std::is_same_v<R, TrussTable>) return "TrussTable";
  if constexpr (std::is_same_v<R, LoadStep>) return "LoadStep";
  if constexpr (std::is_same_v<R, Link>) return "Link";
  if constexpr (std::is_same_v<R, ElementGroup>) return "ElementGroup";
  if constexpr (std::is_same_v<R, Body>) return "Body";
}

// ---------------------------------------------------------------------------
// The schema: every field of the description, whatever its condition.

class SchemaVisitor {
 public:
  explicit SchemaVisitor(py::list& out) : out_(out) {}

  template <class F>
  void block(const char* name, bool, F&& body) {
    block_ = name;
    body();
  }
  template <class F>
  void when(bool, F&& body) {
    body();
  }

  void magic(const char* name, char (&)[8]) { add(name, "magic", "S8"); }

  template <class T>
  void scalar(const char* name, T& value) {
    names_.emplace_back(&value, name);
    add(name, "scalar", dtype_name<T>());
  }
  void scalar(const char* name, int32_t& value, layout::Limit limit) {
    names_.emplace_back(&value, name);
    py::dict f = add(name, "scalar", "<i4");
    f["most"] = limit.most;
    f["what"] = limit.what;
  }
  void count(const char* name, int32_t& value) {
    names_.emplace_back(&value, name);
    add(name, "count", "<i4");
  }

  template <class T, size_t N>
  void fixed(const char* name, T (&)[N]) {
    py::dict f = add(name, "fixed", dtype_name<T>());
    f["size"] = N;
  }

  template <class T, size_t N>
  void slots(const char* name, T (&)[N], layout::Count count) {
    py::dict f = add(name, "slots", dtype_name<T>());
    f["size"] = N;
    f["count"] = name_of(count.of);
  }

  template <class T>
  void array(const char* name, Array<T>&, layout::Count count) {
    if (seen_.count(name) != 0) return;  // a field with a count of its own per kind
    py::dict f = add(name, "array", dtype_name<T>());
    f["per"] = count.per;
    if (count.of != nullptr) {
      f["count"] = name_of(count.of);
    } else {
      f["count"] = py::none();
      f["exactly"] = count.fixed;
    }
  }

  template <class R>
  void records(layout::Records<R> list) {
    py::dict f = add(list_attribute<R>(), "records", "");
    f["count"] = list.count_name;
    f["record"] = record_class<R>();
    f["record_name"] = list.record;
    py::list fields;
    SchemaVisitor inner(fields);
    R record{};
    layout::describe(inner, record);
    f["fields"] = fields;
  }

 private:
  py::dict add(const char* name, const char* kind, const char* dtype) {
    seen_.insert(name);
    py::dict f;
    f["name"] = name;
    f["kind"] = kind;
    f["dtype"] = dtype;
    f["block"] = block_;
    out_.append(f);
    return f;
  }

  py::object name_of(const int32_t* count) const {
    for (const auto& [at, name] : names_) {
      if (at == count) return py::str(name);
    }
    return py::none();
  }

  py::list& out_;
  std::string block_;
  std::vector<std::pair<const void*, std::string>> names_;
  std::set<std::string> seen_;
};

py::list schema() {
  py::list out;
  SchemaVisitor v(out);
  Model m;
  layout::describe_model(v, m);
  return out;
}

// ---------------------------------------------------------------------------
// A loaded model: the Model (with the mapping of its file) that the numpy
// arrays of its fields view.

struct MappedModel {
  Model model;
  binp::LoadReport report;
  std::string path;
  // Where each record starts in the file, found at the first record asked for.
  std::unique_ptr<binp::RecordStarts> starts;
  ~MappedModel() { release_model(model); }
};

// Values at `bytes` as a read-only numpy array whose base is `base`; a copy of
// its own when `base` is None.
py::array read_only(const py::dtype& dtype, std::vector<py::ssize_t> shape, const void* bytes,
                    const py::object& base) {
  py::array a;
  if (base.is_none()) {
    a = py::array(dtype, shape, bytes);  // copies
  } else {
    a = py::array(dtype, shape, bytes, base);
  }
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

std::vector<py::ssize_t> shape_of(int64_t values, layout::Count count) {
  if (count.of != nullptr && count.per > 1) return {static_cast<py::ssize_t>(count.things()), count.per};
  return {static_cast<py::ssize_t>(values)};
}

// Puts the fields of a const Model (or record) that the file holds into a dict.
class ReadVisitor : public layout::FollowsConditions {
 public:
  // `base`: what the arrays view (the MappedModel); `in_record`: the values of
  // a record are copied when its arrays hold values of their own (a record read
  // while walking its list lives only as long as the walk). `counts_only`:
  // lists of records are given by their lengths alone, each record then read
  // when it is asked for (record()).
  ReadVisitor(py::dict& out, py::object base, bool in_record, bool counts_only = false)
      : out_(out), base_(std::move(base)), in_record_(in_record), counts_only_(counts_only) {}

  void magic(const char* name, const char (&magic)[8]) { out_[name] = py::bytes(magic, 8); }

  template <class T>
  void scalar(const char* name, const T& value) {
    out_[name] = value;
  }
  void scalar(const char* name, const int32_t& value, layout::Limit) { out_[name] = value; }
  void count(const char* name, const int32_t& value) { out_[name] = value; }

  template <class T, size_t N>
  void fixed(const char* name, const T (&values)[N]) {
    out_[name] = read_only(py::dtype(dtype_name<T>()), {static_cast<py::ssize_t>(N)}, values, py::none());
  }

  template <class T, size_t N>
  void slots(const char* name, const T (&values)[N], layout::Count count) {
    const auto n = static_cast<py::ssize_t>(std::min<int64_t>(count.values(), N));
    out_[name] = read_only(py::dtype(dtype_name<T>()), {n}, values, py::none());
  }

  template <class T>
  void array(const char* name, const Array<T>& values, layout::Count count) {
    int64_t n = count.values();
    if (static_cast<uint64_t>(n) > values.size()) n = static_cast<int64_t>(values.size());
    const bool copy = in_record_ && values.owns_values();
    out_[name] = read_only(py::dtype(dtype_name<T>()), shape_of(n, count), values.bytes(),
                           copy ? py::object(py::none()) : base_);
  }

  template <class R>
  void records(layout::ConstRecords<R> list) {
    if (counts_only_) {
      out_[list_attribute<R>()] = py::int_(list.list.size());
      return;
    }
    py::list records;
    for (const R& record : list.list) {
      py::dict fields;
      ReadVisitor inner(fields, base_, true);
      layout::describe(inner, record);
      records.append(fields);
    }
    out_[list_attribute<R>()] = records;
  }

 private:
  py::dict& out_;
  py::object base_;
  bool in_record_;
  bool counts_only_;
};

// ---------------------------------------------------------------------------
// Errors

// Raises binp.ModelFileError (a ValueError) with the diagnosis of the loader.
[[noreturn]] void raise_model_file_error(const std::string& message, const std::string& path,
                                         const LoadDiagnostic& diag) {
  const py::object type = py::module_::import("binp").attr("ModelFileError");
  py::object error = type(message);
  error.attr("path") = path;
  error.attr("offset") = diag.offset;
  error.attr("field") = diag.field;
  error.attr("reason") = diag.reason;
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise_value_error(const std::string& message) { throw py::value_error(message); }
[[noreturn]] void raise_type_error(const std::string& message) { throw py::type_error(message); }

// ---------------------------------------------------------------------------
// Loading

// Where load step `position` (1-based) starts in the file: the step block's
// start, then reserved_real, nKukan, the KUKAN pairs and nLoadStep, then the
// steps before it.
int64_t load_step_offset(const Model& m, int64_t position) {
  int64_t at = 0;
  for (const FileBlock& block : file_blocks(m)) {
    if (block.name == "step block") at = block.start;
  }
  at += 8 + 4 + 12 * std::min<int64_t>(std::max(m.nKukan, 0), kKukanSlots) + 4;
  int64_t k = 0;
  for (const LoadStep& step : m.load_steps) {
    if (++k == position) break;
    at += record_bytes(step);
  }
  return at;
}

// Returns (fields, MappedModel, used_bytes, trailing_bytes); lists of records
// are given by their lengths (record() reads each).
py::tuple load(const std::string& path) {
  auto held = std::make_unique<MappedModel>();
  held->path = path;
  int result = 0;
  {
    py::gil_scoped_release unlocked;
    result = binp::load_for_tool(path, held->model, held->report);
  }
  if (result != 1) {
    LoadDiagnostic diag = held->report.diag;
    if (result == 0) diag.reason = "cannot open";
    const std::string prefix = result == 0 ? "" : "invalid: ";
    raise_model_file_error(path + ": " + prefix + held->report.problem, path, diag);
  }
  if (const std::string problem = binp::dialect_problem(held->model); !problem.empty()) {
    LoadDiagnostic diag;
    diag.offset = 8;
    diag.field = "solver_type";
    diag.reason = "unknown dialect";
    raise_model_file_error(path + ": invalid: " + problem, path, diag);
  }
  // A file that loads but that mkdeck refuses to convert (the model's faults
  // the pipelines decide by): the same line binp check prints for it.
  const binp::ConversionForecast forecast = binp::forecast_conversion(path, held->model, held->report);
  if (forecast.stage == binp::ConversionForecast::kModel) {
    const ModelFault fault = first_model_fault(held->model, held->model.solver_type);
    LoadDiagnostic diag;
    diag.reason = forecast.reason;
    if (fault.kind == ModelFaultKind::kRubberOutsideSolids) {
      diag.offset = 20;  // nRubb in the header
      diag.field = "nRubb";
    } else {
      diag.offset = load_step_offset(held->model, fault.load_step);
      diag.field = "load step " + std::to_string(fault.load_step) + ": kind";
    }
    raise_model_file_error(path + ": mkdeck fails: " + forecast.reason, path, diag);
  }
  const int64_t used = held->report.used_bytes;
  const int64_t trailing = held->report.trailing_bytes;
  py::object base = py::cast(std::move(held));
  const MappedModel& mapped = base.cast<const MappedModel&>();
  py::dict fields;
  ReadVisitor v(fields, base, false, true);
  layout::describe_model(v, static_cast<const Model&>(mapped.model));
  // The bytes after the last field, which the loader never reads.
  const ModelFileImage* image = mapped.model.file.get();
  py::array rest;
  if (image != nullptr && trailing > 0) {
    rest = read_only(py::dtype("u1"), {static_cast<py::ssize_t>(trailing)}, image->data() + used, base);
  } else {
    rest = read_only(py::dtype("u1"), {0}, nullptr, py::none());
  }
  fields["trailing_bytes"] = rest;
  return py::make_tuple(fields, base, used, trailing);
}

[[noreturn]] void raise_changed(const MappedModel& mapped) {
  LoadDiagnostic diag;
  diag.reason = "changed since it was loaded";
  raise_model_file_error(mapped.path + ": changed or cut since it was loaded: the model is not intact", mapped.path,
                         diag);
}

template <class R>
const std::vector<uint64_t>& starts_of(const binp::RecordStarts& s) {
  if constexpr (std::is_same_v<R, TrussTable>) return s.tables;
  if constexpr (std::is_same_v<R, LoadStep>) return s.load_steps;
  if constexpr (std::is_same_v<R, Link>) return s.links;
  if constexpr (std::is_same_v<R, ElementGroup>) return s.groups;
  if constexpr (std::is_same_v<R, Body>) return s.bodies;
}

// Record `index` of a loaded model's list of R, read from its file (its arrays
// view the file); raises when the file no longer holds it.
template <class R>
R file_record(MappedModel& mapped, size_t index) {
  const ModelFileImage* image = mapped.model.file.get();
  if (image == nullptr) raise_changed(mapped);
  if (!mapped.starts) mapped.starts = std::make_unique<binp::RecordStarts>(binp::record_starts(mapped.model));
  const std::vector<uint64_t>& starts = starts_of<R>(*mapped.starts);
  if (index >= starts.size()) throw py::index_error(std::string(list_attribute<R>()) + " index out of range");
  uint64_t offset = starts[index];
  R record{};
  if (!read_record(*image, offset, record)) note_image_changed(*image);
  // A record read from a file cut or changed since it was loaded may be zeros.
  if (!model_file_intact(mapped.model)) raise_changed(mapped);
  return record;
}

template <class R>
py::dict record_fields(const py::object& base, size_t index) {
  MappedModel& mapped = base.cast<MappedModel&>();
  const R record = file_record<R>(mapped, index);
  py::dict fields;
  ReadVisitor inner(fields, base, true);
  layout::describe(inner, record);
  return fields;
}

// The fields of record `index` of the list `list` ("load_steps", ...) of a
// loaded model, its arrays viewing the file.
py::dict record(const py::object& mapped, const std::string& list, size_t index) {
  if (list == list_attribute<TrussTable>()) return record_fields<TrussTable>(mapped, index);
  if (list == list_attribute<LoadStep>()) return record_fields<LoadStep>(mapped, index);
  if (list == list_attribute<Link>()) return record_fields<Link>(mapped, index);
  if (list == list_attribute<ElementGroup>()) return record_fields<ElementGroup>(mapped, index);
  if (list == list_attribute<Body>()) return record_fields<Body>(mapped, index);
  raise_value_error("no list of records named " + list);
}

// ---------------------------------------------------------------------------
// Building: a Model whose arrays view the numpy arrays of a dict of fields.

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

class BuildVisitor : public layout::FollowsConditions {
 public:
  // `keep` holds what the Model's arrays view, for as long as it is used; the
  // loaded models among them are `sources`.
  BuildVisitor(py::dict in, std::string prefix, std::vector<py::object>& keep, std::vector<MappedModel*>& sources)
      : in_(std::move(in)), prefix_(std::move(prefix)), keep_(keep), sources_(sources) {}

  void magic(const char* name, char (&magic)[8]) {
    const py::object v = field(name);
    if (!py::isinstance<py::bytes>(v)) raise_type_error(where(name) + "expected 8 bytes");
    const std::string bytes = v.cast<std::string>();
    if (bytes.size() != 8) raise_value_error(where(name) + "expected 8 bytes, got " + std::to_string(bytes.size()));
    if (bytes.compare(0, 6, "EXE100") != 0) raise_value_error(where(name) + "must start with \"EXE100\"");
    std::memcpy(magic, bytes.data(), 8);
  }

  template <class T>
  void scalar(const char* name, T& value) {
    if constexpr (std::is_same_v<T, int32_t>) names_.emplace_back(&value, name);
    const py::object v = field(name);
    if constexpr (std::is_same_v<T, int32_t>) {
      value = as_int32(name, v);
    } else {
      if (!py::isinstance<py::float_>(v) && !py::isinstance<py::int_>(v)) {
        raise_type_error(where(name) + "expected a real number");
      }
      const double x = v.cast<double>();
      if (std::isfinite(x) && std::fabs(x) > static_cast<double>(std::numeric_limits<T>::max())) {
        raise_value_error(where(name) + std::to_string(x) + " is outside the file's real type");
      }
      value = static_cast<T>(x);
    }
  }

  void scalar(const char* name, int32_t& value, layout::Limit limit) {
    scalar<int32_t>(name, value);
    if (value > limit.most) {
      raise_value_error(where(name) + limit.what + " " + std::to_string(value) + " is above " +
                        std::to_string(limit.most));
    }
  }

  void count(const char* name, int32_t& value) {
    scalar<int32_t>(name, value);
    if (value < 0) raise_value_error(where(name) + "count " + std::to_string(value) + " is negative");
  }

  template <class T, size_t N>
  void fixed(const char* name, T (&values)[N]) {
    const py::array a = numbers<T>(name, field(name));
    if (a.size() != static_cast<py::ssize_t>(N)) {
      raise_value_error(where(name) + "expected " + std::to_string(N) + " values, got " + std::to_string(a.size()));
    }
    std::memcpy(values, a.data(), N * sizeof(T));
  }

  template <class T, size_t N>
  void slots(const char* name, T (&values)[N], layout::Count count) {
    const py::array a = numbers<T>(name, field(name));
    const int64_t n = std::min<int64_t>(count.values(), N);
    if (a.size() != n) {
      raise_value_error(where(name) + plural(a.size(), "value", "values") + " given, but " +
                        count_text(count) + " asks for " + std::to_string(n));
    }
    if (n > 0) std::memcpy(values, a.data(), static_cast<size_t>(n) * sizeof(T));
  }

  template <class T>
  void array(const char* name, Array<T>& values, layout::Count count) {
    const int64_t n = count.values();
    const py::object v = field(name);
    if (v.is_none()) {
      values.assign(static_cast<size_t>(n), T{});
      return;
    }
    const py::array a = numbers<T>(name, v);
    if (a.size() != n) {
      std::string asked = count.of != nullptr ? count_text(count) + " asks for " + std::to_string(n)
                                              : "the file holds " + std::to_string(n);
      raise_value_error(where(name) + plural(a.size(), "value", "values") + " given, but " + asked);
    }
    keep_.push_back(a);
    note_source(a);
    values = Array<T>::view(reinterpret_cast<const std::byte*>(a.data()), static_cast<size_t>(n));
  }

  template <class R>
  void records(layout::Records<R> list) {
    const char* attribute = list_attribute<R>();
    visited_.insert(attribute);
    const py::object v = in_.contains(attribute) ? py::object(in_[attribute]) : py::object(py::list());
    if (!py::isinstance<py::list>(v)) raise_type_error(where(attribute) + "expected a list of records");
    const py::list given = v.cast<py::list>();
    const int64_t n = std::max<int32_t>(list.count, 0);
    if (static_cast<int64_t>(given.size()) != n) {
      raise_value_error(where(attribute) + plural(static_cast<int64_t>(given.size()), "record", "records") +
                        " given, but " + list.count_name + " is " + std::to_string(list.count));
    }
    std::vector<R> built;
    built.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      const py::object item = given[static_cast<size_t>(i)];
      if (py::isinstance<py::tuple>(item)) {
        // (loaded model, index): a record of a loaded file as it stands there.
        const py::tuple pair = item.cast<py::tuple>();
        if (pair.size() != 2 || !py::isinstance<MappedModel>(pair[0])) raise_type_error(where(attribute) + "expected records");
        MappedModel& mapped = pair[0].cast<MappedModel&>();
        built.push_back(file_record<R>(mapped, pair[1].cast<size_t>()));
        keep_.push_back(pair[0]);
        add_source(&mapped);
        continue;
      }
      if (!py::isinstance<py::dict>(item)) raise_type_error(where(attribute) + "expected records");
      R record{};
      BuildVisitor inner(item.cast<py::dict>(),
                         prefix_ + list.record + " " + std::to_string(i + 1) + ": ", keep_, sources_);
      layout::describe(inner, record);
      inner.check_unused();
      built.push_back(std::move(record));
    }
    list.list = RecordList<R>(std::move(built));
  }

  // Values given for fields that the file has no place for with these counts
  // or this kind would be lost: refuse any that is not zero or empty.
  void check_unused() const {
    const py::module_ np = py::module_::import("numpy");
    for (const auto& [key, value] : in_) {
      const std::string name = key.cast<std::string>();
      if (visited_.count(name) != 0 || name == "trailing_bytes" || value.is_none()) continue;
      bool holds = false;
      if (py::isinstance<py::list>(value)) {
        holds = !value.cast<py::list>().empty();
      } else if (py::isinstance<py::array>(value) || py::isinstance<py::int_>(value) ||
                 py::isinstance<py::float_>(value)) {
        holds = np.attr("any")(value).cast<bool>();
      }
      if (holds) raise_value_error(where(name) + "given, but the file holds no " + name + " here");
    }
  }

 private:
  void add_source(MappedModel* mapped) {
    if (std::find(sources_.begin(), sources_.end(), mapped) == sources_.end()) sources_.push_back(mapped);
  }

  // The loaded model an array views, if any (numpy keeps the object that owns
  // a view's memory as its base).
  void note_source(const py::array& a) {
    py::object base = a.attr("base");
    for (int depth = 0; depth < 8 && !base.is_none(); ++depth) {
      if (py::isinstance<MappedModel>(base)) {
        add_source(&base.cast<MappedModel&>());
        return;
      }
      if (!py::isinstance<py::array>(base)) return;
      base = base.attr("base");
    }
  }

  std::string where(const std::string& name) const { return prefix_ + name + ": "; }

  py::object field(const char* name) {
    visited_.insert(name);
    if (!in_.contains(name)) raise_value_error(where(name) + "missing");
    return in_[name];
  }

  int32_t as_int32(const char* name, const py::object& v) const {
    if (py::isinstance<py::bool_>(v) || !py::isinstance<py::int_>(v)) {
      raise_type_error(where(name) + "expected an integer");
    }
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (x == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (overflow != 0 || x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) {
      raise_value_error(where(name) + py::str(v).cast<std::string>() + " is outside int32");
    }
    return static_cast<int32_t>(x);
  }

  // The numpy array given for `name`, of exactly the file's type and in one
  // piece (the Python classes make it so).
  template <class T>
  py::array numbers(const char* name, const py::object& v) const {
    if (!py::isinstance<py::array>(v)) raise_type_error(where(name) + "expected a numpy array");
    py::array a = v.cast<py::array>();
    if (!a.dtype().is(py::dtype(dtype_name<T>()))) {
      raise_type_error(where(name) + "expected " + dtype_name<T>() + " values, got " +
                       py::str(a.dtype()).cast<std::string>());
    }
    if ((a.flags() & py::array::c_style) == 0) raise_value_error(where(name) + "expected one contiguous array");
    return a;
  }

  // "nSolid = 8": the count that sizes a field.
  std::string count_text(layout::Count count) const {
    std::string name = "its count";
    for (const auto& [at, known] : names_) {
      if (at == count.of) name = known;
    }
    return name + " = " + std::to_string(*count.of);
  }

  py::dict in_;  // a reference of its own to the fields
  std::string prefix_;
  std::vector<py::object>& keep_;
  std::vector<MappedModel*>& sources_;
  std::set<std::string> visited_;
  std::vector<std::pair<const int32_t*, std::string>> names_;  // the int32 scalars seen, for messages
};

// Refuses a model whose values come from a loaded file that has changed or
// been cut since it was loaded (its pages may read as zeros).
void require_intact(const std::vector<MappedModel*>& sources) {
  for (const MappedModel* mapped : sources) {
    if (!model_file_intact(mapped->model)) raise_changed(*mapped);
  }
}

// The Model that `fields` describe; its arrays view the numpy arrays in `keep`,
// some of which may view loaded files (`sources`).
void build_model(const py::dict& fields, Model& model, std::vector<py::object>& keep,
                 std::vector<MappedModel*>& sources) {
  BuildVisitor v(fields, "", keep, sources);
  layout::describe_model(v, model);
  v.check_unused();
  if (model.solver_type != 0 && model.solver_type != 1) {
    raise_value_error("solver_type: " + std::to_string(model.solver_type) + " is neither 0 (V1) nor 1 (V2)");
  }
}

// The trailing bytes given with `fields` (after the last field of a loaded
// file): an empty view when there are none.
std::pair<const uint8_t*, size_t> trailing_of(const py::dict& fields) {
  if (!fields.contains("trailing_bytes")) return {nullptr, 0};
  const py::array rest = fields["trailing_bytes"].cast<py::array>();
  if (rest.size() == 0) return {nullptr, 0};
  if (!rest.dtype().is(py::dtype("u1")) || (rest.flags() & py::array::c_style) == 0) {
    raise_type_error("trailing_bytes: expected one contiguous array of uint8");
  }
  return {static_cast<const uint8_t*>(rest.data()), static_cast<size_t>(rest.size())};
}

[[noreturn]] void raise_not_valid(const LoadDiagnostic& diag) {
  raise_model_file_error("the model does not make a valid model file: byte " + std::to_string(diag.offset) + ", " +
                             diag.field + ": " + diag.reason,
                         "", diag);
}

// The file image of `fields`, loaded once more by the converter's own loader
// before it is handed out: a model that mkdeck would not read is never given.
std::vector<uint8_t> encode_fields(const py::dict& fields) {
  std::vector<py::object> keep;
  std::vector<MappedModel*> sources;
  Model model;
  build_model(fields, model, keep, sources);
  require_intact(sources);
  const auto [rest, rest_size] = trailing_of(fields);
  std::vector<uint8_t> bytes;
  LoadDiagnostic diag;
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    try {
      const int64_t size = model_file_size(model);
      if (size >= 0) bytes.reserve(static_cast<size_t>(size) + rest_size);
      if (size >= 0 && encode_model(model, bytes) == 1) {
        bytes.insert(bytes.end(), rest, rest + rest_size);
        std::unique_ptr<ModelFileImage> image;
        if (ModelFileImage::from_bytes(bytes.data(), bytes.size(), image) == 1) {
          Model again;
          init_model(again);
          result = load_model_image(std::move(image), again, &diag);
          if (result == 1) release_model(again);
          if (result != 1) result = 0;
        }
      }
    } catch (const std::bad_alloc&) {
      result = -1;
    }
  }
  if (result == 0) raise_not_valid(diag);
  if (result != 1) throw std::bad_alloc();
  require_intact(sources);  // not cut while it was encoded
  return bytes;
}

py::bytes encode(const py::dict& fields) {
  const std::vector<uint8_t> bytes = encode_fields(fields);
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writes all of `bytes` to `fd`; false on failure.
bool write_all(int fd, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

[[noreturn]] void raise_os_error(int error, const std::string& path) {
  errno = error != 0 ? error : EIO;
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

// Writes the model file to `path`. A regular file (or a new one) is replaced as
// a whole: the model is written as it goes to a new file beside it (no copy of
// it in memory), that file is loaded by the converter's own loader, and only a
// valid one is renamed over `path`, so that a model loaded from `path` keeps
// viewing the old file and no reader sees half a file. Anything else (a
// device, a pipe, the file standard output goes to) is written directly from
// the checked image.
void save(const py::dict& fields, const std::string& path) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // The file standard output goes to (/dev/stdout) is written through its own
  // descriptor, where it stands, never replaced by name.
  struct stat out {};
  const bool to_standard_output =
      exists && ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
  if (exists && (!S_ISREG(st.st_mode) || to_standard_output)) {
    const std::vector<uint8_t> bytes = encode_fields(fields);
    py::gil_scoped_release unlocked;
    const int fd = to_standard_output ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)
                                      : ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok = fd >= 0 && write_all(fd, bytes.data(), bytes.size());
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      py::gil_scoped_acquire locked;
      raise_os_error(error, path);
    }
    return;
  }

  std::vector<py::object> keep;
  std::vector<MappedModel*> sources;
  Model model;
  build_model(fields, model, keep, sources);
  require_intact(sources);
  const auto [rest, rest_size] = trailing_of(fields);
  std::string temp;
  int error = 0;
  int valid = 0;  // 1 valid, 0 not a valid model file, -1 not written
  LoadDiagnostic diag;
  {
    py::gil_scoped_release unlocked;
    // A new name beside the file, created with the mode a new file gets.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      error = errno;
      valid = -1;
    } else {
      if (exists) ::fchmod(fd, st.st_mode & 07777);
      ::close(fd);
      errno = 0;
      bool written = false;
      try {
        written = save_model(model, temp.c_str()) == 1;
      } catch (const std::bad_alloc&) {
        written = false;
      }
      error = errno;
      if (written && rest_size > 0) {
        const int tail = ::open(temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        written = tail >= 0 && write_all(tail, rest, rest_size);
        error = errno;
        if (tail >= 0 && ::close(tail) != 0 && written) written = false, error = errno;
      }
      if (!written) {
        valid = -1;
      } else {
        Model again;
        init_model(again);
        const int loaded = load_model_diagnosed(temp.c_str(), again, &diag);
        if (loaded == 1) release_model(again);
        valid = loaded == 1 ? 1 : 0;
        // Values read from a file cut while they were written are zeros.
        bool intact = true;
        for (const MappedModel* mapped : sources) intact = intact && model_file_intact(mapped->model);
        if (!intact) valid = -2;
        if (valid == 1 && ::rename(temp.c_str(), path.c_str()) != 0) valid = -1, error = errno;
      }
      if (valid != 1) ::unlink(temp.c_str());
    }
  }
  if (valid == -2) require_intact(sources);
  if (valid == 0) raise_not_valid(diag);
  if (valid != 1) raise_os_error(error, path);
}

// ---------------------------------------------------------------------------
// The tools

// The mesh findings as {"inverted_solids": (count, [numbers]), ...}.
py::dict quality_dict(const binp::MeshQuality& q) {
  py::dict out;
  auto put = [&](const char* name, const binp::MeshFinding& f) {
    py::list first;
    for (int64_t n : f.first) first.append(n);
    out[name] = py::make_tuple(f.count, first);
  };
  put("inverted_solids", q.inverted_solids);
  put("degenerate_solids", q.degenerate_solids);
  put("degenerate_shells", q.degenerate_shells);
  put("unused_nodes", q.unused_nodes);
  return out;
}

// (status, standard output text, standard error text, mesh findings or None)
// of `binp check PATH`; the findings of a file that converts.
py::tuple check(const std::string& path) {
  std::ostringstream out, err;
  int status = 0;
  binp::MeshQuality mesh;
  {
    py::gil_scoped_release unlocked;
    MappedModel loaded;
    binp::load_for_tool(path, loaded.model, loaded.report);
    status = binp::write_check(path, loaded.model, loaded.report, &mesh, out, err);
  }
  const py::object findings = status == binp::kExitFailure ? py::object(py::none()) : py::object(quality_dict(mesh));
  return py::make_tuple(status, out.str(), err.str(), findings);
}

// The mesh findings of a model given as fields.
py::dict mesh_quality(const py::dict& fields) {
  std::vector<py::object> keep;
  std::vector<MappedModel*> sources;
  Model model;
  build_model(fields, model, keep, sources);
  binp::MeshQuality q;
  {
    py::gil_scoped_release unlocked;
    q = binp::mesh_quality(model);
  }
  return quality_dict(q);
}

py::list warnings(const MappedModel& mapped) {
  py::list out;
  for (const std::string& w : binp::model_warnings(mapped.model, mapped.report)) out.append(w);
  return out;
}

bool intact(const MappedModel& mapped) { return model_file_intact(mapped.model); }

// Whether the file is mapped (false: read whole into a buffer of its own).
bool file_mapped(const MappedModel& mapped) {
  const ModelFileImage* image = mapped.model.file.get();
  return image != nullptr && image->mapped();
}

// A numpy array that takes over `values` (no copy).
py::array owning(std::vector<int32_t>&& values, std::vector<py::ssize_t> shape) {
  using Held = std::vector<int32_t>;
  auto held = std::make_unique<Held>(std::move(values));
  // The capsule owns the values from here on and frees them with the array.
  py::capsule owner(held.get(), [](void* p) { std::unique_ptr<Held>(static_cast<Held*>(p)); });
  const int32_t* data = held.release()->data();
  return py::array(py::dtype("<i4"), std::move(shape), data, owner);
}

using Int32Array = py::array_t<int32_t, py::array::c_style>;

// The boundary triangles of the solids, as the V2 conversion finds them: their
// owning solids (nFace,) and nodes (nFace, 3).
py::tuple surface(int32_t node_count, const Int32Array& solid_nodes) {
  if (solid_nodes.ndim() != 2 || solid_nodes.shape(1) != 4) raise_value_error("solid_nodes: expected shape (n, 4)");
  if (solid_nodes.shape(0) > std::numeric_limits<int32_t>::max()) raise_value_error("solid_nodes: too many solids");
  const auto elements = static_cast<int32_t>(solid_nodes.shape(0));
  int32_t faces = 0;
  std::vector<int32_t> owners, nodes;
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    try {
      result = extract_surface(node_count, elements, solid_nodes.data(), nullptr, faces, owners, nodes);
    } catch (const std::bad_alloc&) {
      result = -1;
    }
  }
  if (result != 1) throw std::bad_alloc();
  owners.resize(static_cast<size_t>(faces));
  nodes.resize(3 * static_cast<size_t>(faces));
  return py::make_tuple(owning(std::move(owners), {faces}), owning(std::move(nodes), {faces, 3}));
}

// The positions among `face_nodes` (nFace, 3) of the faces a pressure step
// with these item nodes loads, as the V2 conversion selects them.
py::array pressure_faces(const Int32Array& item_node, const Int32Array& face_nodes) {
  if (item_node.ndim() != 1) raise_value_error("item_node: expected shape (n,)");
  if (face_nodes.ndim() != 2 || face_nodes.shape(1) != 3) raise_value_error("faces: expected shape (n, 3)");
  if (item_node.shape(0) > std::numeric_limits<int32_t>::max() ||
      face_nodes.shape(0) > std::numeric_limits<int32_t>::max()) {
    raise_value_error("too many items or faces");
  }
  std::vector<int32_t> selection;
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    try {
      result = select_pressure_faces(static_cast<int32_t>(item_node.shape(0)), item_node.data(),
                                     static_cast<int32_t>(face_nodes.shape(0)), face_nodes.data(), selection);
    } catch (const std::bad_alloc&) {
      result = -1;
    }
  }
  if (result != 1) throw std::bad_alloc();
  const auto n = static_cast<py::ssize_t>(selection.size());
  return owning(std::move(selection), {n});
}

// Runs the converter in this process with `args` (its command line without
// the program name), on `threads` threads (0: as MKDECK_THREADS or the CPUs
// say). Returns (status, the text that would have gone to standard error).
// The GIL is let go for the run, and nothing of a run is shared with another:
// conversions in several Python threads go side by side.
py::tuple convert(const std::vector<std::string>& args, int threads) {
  std::vector<const char*> argv{"mkdeck"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  int status = 0;
  std::string text;
  {
    py::gil_scoped_release unlocked;
    RunOptions options = options_from_environment();
    if (threads > 0) options.threads = threads;
    status = run_mkdeck(static_cast<int>(argv.size()), argv.data(), options, &text);
  }
  return py::make_tuple(status, py::bytes(text));
}

}  // namespace
}  // namespace mkdeck::python

// ---------------------------------------------------------------------------
// Decks read back (reader/deck.h) and compared (tools/binp/diff.h)

namespace mkdeck::python {
namespace {

// An array that owns the reader's values (moved, not copied).
template <class T>
py::array owning_values(reader::Values<T>&& values, std::vector<py::ssize_t> shape, const char* dtype) {
  using Held = reader::Values<T>;
  auto held = std::make_unique<Held>(std::move(values));
  py::capsule owner(held.get(), [](void* p) { std::unique_ptr<Held>(static_cast<Held*>(p)); });
  const T* data = held.release()->data();
  return py::array(py::dtype(dtype), std::move(shape), data, owner);
}

// Raises binp.DeckError (a ValueError) with the reader's account.
[[noreturn]] void raise_deck_error(const std::string& path, const reader::ReadError& e) {
  const py::object type = py::module_::import("binp").attr("DeckError");
  py::object error = type(path + ": " + e.text());
  error.attr("path") = path;
  error.attr("line") = e.line;
  error.attr("first_column") = e.first_column;
  error.attr("last_column") = e.last_column;
  error.attr("card") = e.card;
  error.attr("field") = e.field;
  error.attr("problem") = e.problem;
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

py::object read_error_dict(const reader::ReadError& e) {
  if (e.line == 0 && e.problem.empty()) return py::none();
  py::dict d;
  d["text"] = e.text();
  d["line"] = e.line;
  d["first_column"] = e.first_column;
  d["last_column"] = e.last_column;
  d["card"] = e.card;
  d["field"] = e.field;
  d["problem"] = e.problem;
  return d;
}

py::dict summary_dict(const reader::DeckSummary& s) {
  py::dict d;
  d["dialect"] = std::string(reader::dialect_name(s.dialect));
  d["complete"] = s.complete;
  d["cards"] = s.cards;
  d["bytes"] = s.bytes;
  d["incomplete"] = read_error_dict(s.incomplete);
  d["unfit_count"] = s.unfit.count;
  py::list first;
  for (const reader::UnfitField& u : s.unfit.first) {
    py::dict f;
    f["line"] = u.line;
    f["first_column"] = u.first_column;
    f["last_column"] = u.last_column;
    const reader::FamilySpec* spec = reader::family_spec(s.dialect, u.family);
    f["family"] = spec != nullptr ? std::string(spec->name) : std::string();
    f["row"] = u.row;
    f["field"] = std::string(u.field);
    first.append(f);
  }
  d["unfit_first"] = first;
  return d;
}

// A deck read back: its summary and, per family, its arrays (moved into numpy).
py::dict read_deck(const std::string& path, bool incomplete) {
  reader::Deck deck;
  reader::ReadError error;
  reader::ReadOptions options;
  options.allow_incomplete = incomplete;
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    try {
      result = reader::read_deck(path, deck, error, options);
    } catch (const std::bad_alloc&) {
      result = -2;
    }
  }
  if (result == -2) throw std::bad_alloc();
  if (result != 1) raise_deck_error(path, error);
  py::dict d = summary_dict(deck.summary);
  py::dict families;
  for (reader::Rows& rows : deck.families) {
    if (rows.spec == nullptr) continue;
    py::dict family;
    family["rows"] = rows.count;
    family["cards"] = rows.cards;
    family["first_line"] = rows.first_line;
    py::dict columns;
    for (size_t c = 0; c < rows.spec->columns.size(); ++c) {
      const reader::ColumnSpec& column = rows.spec->columns[c];
      std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows.count)};
      if (column.components > 1) shape.push_back(column.components);
      const std::string name(column.name);
      if (column.type == reader::ValueType::kInt32) {
        columns[name.c_str()] = owning_values(std::move(rows.columns[c].ints), shape, "<i4");
      } else {
        columns[name.c_str()] = owning_values(std::move(rows.columns[c].reals), shape, "<f8");
      }
    }
    family["columns"] = columns;
    families[std::string(rows.spec->name).c_str()] = family;
  }
  d["families"] = families;
  return d;
}

// Every family of a dialect with its columns, in deck order.
py::list deck_schema(int dialect) {
  const reader::Dialect d = dialect == 0 ? reader::Dialect::kV1 : reader::Dialect::kV2;
  py::list families;
  for (int f = 0; f < reader::kFamilyCount; ++f) {
    const reader::FamilySpec* spec = reader::family_spec(d, static_cast<reader::Family>(f));
    if (spec == nullptr) continue;
    py::dict family;
    family["name"] = std::string(spec->name);
    family["card"] = std::string(spec->card);
    family["entity"] = std::string(spec->entity);
    family["single"] = spec->single;
    family["meaning"] = std::string(spec->meaning);
    py::list columns;
    for (const reader::ColumnSpec& c : spec->columns) {
      py::dict column;
      column["name"] = std::string(c.name);
      column["dtype"] = c.type == reader::ValueType::kInt32 ? "<i4" : "<f8";
      column["components"] = static_cast<int>(c.components);
      column["meaning"] = std::string(c.meaning);
      columns.append(column);
    }
    family["columns"] = columns;
    families.append(family);
  }
  return families;
}

py::object diff_value(const binp::DiffValue& v) {
  switch (v.kind) {
    case binp::DiffValue::Kind::kNone:
      return py::none();
    case binp::DiffValue::Kind::kUnfit:
      return py::str("does not fit");
    case binp::DiffValue::Kind::kInt:
      return py::int_(v.i);
    case binp::DiffValue::Kind::kReal:
      return py::float_(v.r);
  }
  return py::none();
}

// binp diff as data.
py::dict diff_decks(const std::string& a, const std::string& b, double rtol, double atol, int64_t max_listed,
                    bool incomplete) {
  if (!(rtol >= 0) || !(atol >= 0)) raise_value_error("diff: rtol and atol must be numbers of 0 or more");
  if (max_listed < 0) raise_value_error("diff: max must be 0 or more");
  binp::DiffOptions options;
  options.rtol = rtol;
  options.atol = atol;
  options.max_listed = max_listed;
  options.allow_incomplete = incomplete;
  binp::DeckDiff diff;
  std::string error;
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    result = binp::diff_decks(a, b, options, diff, error);
  }
  if (result != 1) {
    const py::object type = py::module_::import("binp").attr("DeckError");
    py::object e = type(error);
    PyErr_SetObject(type.ptr(), e.ptr());
    throw py::error_already_set();
  }
  py::dict d;
  d["differ"] = diff.differ();
  d["a"] = summary_dict(diff.a);
  d["b"] = summary_dict(diff.b);
  py::list families;
  for (const binp::FamilyDiff& f : diff.families) {
    py::dict family;
    family["name"] = f.name;
    family["card"] = f.card;
    family["rows_a"] = f.rows_a;
    family["rows_b"] = f.rows_b;
    family["added"] = f.added;
    family["removed"] = f.removed;
    family["changed"] = f.changed;
    family["largest"] = f.largest_at.empty() ? py::object(py::none()) : py::object(py::float_(f.largest));
    family["largest_at"] = f.largest_at;
    py::list listed;
    for (const binp::Difference& x : f.listed) {
      py::dict item;
      item["change"] = x.change == binp::Difference::Change::kChanged ? "changed"
                       : x.change == binp::Difference::Change::kAdded ? "added"
                                                                      : "removed";
      item["entity"] = x.entity;
      item["field"] = x.field;
      item["a"] = diff_value(x.a);
      item["b"] = diff_value(x.b);
      listed.append(item);
    }
    family["differences"] = listed;
    families.append(family);
  }
  d["families"] = families;
  return d;
}

}  // namespace
}  // namespace mkdeck::python

PYBIND11_MODULE(_binp, module) {
  using namespace mkdeck::python;
  module.doc() = "The C++ half of binp: model files through mkdeck's own loader, writer and conversion.";

  py::class_<MappedModel>(module, "MappedModel",
                          "A loaded model file, held (mapped) as long as any array of it lives.")
      .def("intact", &intact, "False when the file was changed or cut while it was held.")
      .def("warnings", &warnings, "What binp check warns about this model.")
      .def("file_mapped", &file_mapped, "Whether the file is mapped (else read into a buffer).");

  module.def("schema", &schema, "Every field of the model file, in file order.");
  module.def("load", &load, py::arg("path"));
  module.def("encode", &encode, py::arg("fields"));
  module.def("save", &save, py::arg("fields"), py::arg("path"));
  module.def("check", &check, py::arg("path"));
  module.def("mesh_quality", &mesh_quality, py::arg("fields"));
  module.def("record", &record, py::arg("mapped"), py::arg("list"), py::arg("index"),
             "The fields of one record of a loaded model, its arrays viewing the file.");
  module.def("surface", &surface, py::arg("node_count"), py::arg("solid_nodes"));
  module.def("pressure_faces", &pressure_faces, py::arg("item_node"), py::arg("face_nodes"));
  module.def("convert", &convert, py::arg("args"), py::arg("threads") = 0);
  module.def("read_deck", &read_deck, py::arg("path"), py::arg("incomplete") = false);
  module.def("deck_schema", &deck_schema, py::arg("dialect"));
  module.def("diff", &diff_decks, py::arg("a"), py::arg("b"), py::arg("rtol"), py::arg("atol"), py::arg("max_listed"),
             py::arg("incomplete"));
}

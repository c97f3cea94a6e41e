// load(path) and record(mapped, list, i): a loaded model's fields as Python
// values, its arrays read-only numpy arrays that view the mapped file (their
// base is the MappedModel that holds the mapping), its records read from the
// file when they are asked for.

#include <algorithm>
#include <utility>

#include "convert/conversion_check.h"
#include "model/file_map.h"
#include "model/layout.h"
#include "model/model_file_image.h"
#include "python/module/module.h"
#include "tools/binp/check.h"

namespace mkdeck::python {
namespace {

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

  void magic(const layout::Info& f, const char (&magic)[8]) { out_[f.name] = py::bytes(magic, 8); }

  template <class T>
  void scalar(const layout::Info& f, const T& value) {
    out_[f.name] = value;
  }
  void scalar(const layout::Info& f, const int32_t& value, layout::Limit) { out_[f.name] = value; }
  void count(const layout::Info& f, const int32_t& value) { out_[f.name] = value; }

  template <class T, size_t N>
  void fixed(const layout::Info& f, const T (&values)[N]) {
    out_[f.name] = read_only(py::dtype(dtype_name<T>()), {static_cast<py::ssize_t>(N)}, values, py::none());
  }

  template <class T, size_t N>
  void slots(const layout::Info& f, const T (&values)[N], layout::Count count) {
    const auto n = static_cast<py::ssize_t>(std::min<int64_t>(count.values(), N));
    out_[f.name] = read_only(py::dtype(dtype_name<T>()), {n}, values, py::none());
  }

  template <class T>
  void array(const layout::Info& f, const Array<T>& values, layout::Count count) {
    int64_t n = count.values();
    if (static_cast<uint64_t>(n) > values.size()) n = static_cast<int64_t>(values.size());
    const bool copy = in_record_ && values.owns_values();
    out_[f.name] = read_only(py::dtype(dtype_name<T>()), shape_of(n, count), values.bytes(),
                             copy ? py::object(py::none()) : base_);
  }

  template <class R>
  void records(layout::ConstRecords<R> list) {
    if (counts_only_) {
      out_[list.member] = py::int_(list.list.size());
      return;
    }
    py::list records;
    for (const R& record : list.list) {
      py::dict fields;
      ReadVisitor inner(fields, base_, true);
      layout::describe(inner, record);
      records.append(fields);
    }
    out_[list.member] = records;
  }

 private:
  py::dict& out_;
  py::object base_;
  bool in_record_;
  bool counts_only_;
};

// Reads record `index` of the list named `list` of a loaded model, whatever
// its record type.
class RecordReader : public layout::SeesEveryField, public layout::SkipsValues {
 public:
  RecordReader(const py::object& base, const std::string& list, size_t index)
      : base_(base), list_(list), index_(index) {}
  bool found() const { return found_; }
  py::dict fields() const { return fields_; }

  template <class T>
  void array(const layout::Info&, const Array<T>&, layout::Count) {}
  template <class R>
  void records(layout::ConstRecords<R> list) {
    if (found_ || list_ != list.member) return;
    found_ = true;
    MappedModel& mapped = base_.cast<MappedModel&>();
    const R record = file_record<R>(mapped, list_, index_);
    ReadVisitor inner(fields_, base_, true);
    layout::describe(inner, record);
  }

 private:
  py::object base_;
  std::string list_;
  size_t index_;
  bool found_ = false;
  py::dict fields_;
};

}  // namespace

const std::vector<uint64_t>& record_starts(MappedModel& mapped, const std::string& list) {
  if (!mapped.starts) {
    auto starts = std::make_unique<std::vector<std::pair<std::string, std::vector<uint64_t>>>>();
    map_file(mapped.model, [&](const FilePlace& p) {
      if (p.kind != FilePlace::kRecord) return;
      if (starts->empty() || starts->back().first != p.list) starts->emplace_back(p.list, std::vector<uint64_t>());
      starts->back().second.push_back(static_cast<uint64_t>(p.offset));
    });
    mapped.starts = std::move(starts);
  }
  static const std::vector<uint64_t> none;
  for (const auto& [name, starts] : *mapped.starts) {
    if (name == list) return starts;
  }
  return none;
}

// Returns (fields, MappedModel, used_bytes, trailing_bytes); lists of records
// are given by their lengths (record() reads each).
py::tuple load(const std::string& path) {
  auto held = std::make_unique<MappedModel>();
  held->path = path;
  int result = 0;
  run_without_gil([&] { result = binp::load_for_tool(path, held->model, held->report); });
  // A file that cannot be opened, or opens but cannot be read (a folder), is
  // an OSError of its kind (FileNotFoundError, PermissionError,
  // IsADirectoryError, ...); one whose bytes are not a model file mkdeck
  // takes is a ModelFileError.
  const int os_error = held->report.os_error;
  if (result == 0 || (result == -1 && os_error != 0)) raise_os_error(os_error, path);
  if (result != 1) raise_model_file_error(path + ": invalid: " + held->report.problem, path, held->report.diag);
  if (const std::string problem = binp::dialect_problem(held->model); !problem.empty()) {
    LoadDiagnostic diag;
    diag.offset = layout::kSolverTypeOffset;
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
      diag.offset = layout::header_offset(&Model::nRubb);
      diag.field = "nRubb";
    } else {
      const std::vector<uint64_t>& steps = record_starts(*held, "load_steps");
      const auto k = static_cast<size_t>(fault.load_step - 1);
      diag.offset = k < steps.size() ? static_cast<int64_t>(steps[k]) : 0;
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

// The fields of record `index` of the list `list` ("load_steps", ...) of a
// loaded model, its arrays viewing the file.
py::dict record(const py::object& mapped, const std::string& list, size_t index) {
  RecordReader reader(mapped, list, index);
  layout::describe_model(reader, static_cast<const Model&>(mapped.cast<MappedModel&>().model));
  if (!reader.found()) raise_value_error("no list of records named " + list);
  return reader.fields();
}

}  // namespace mkdeck::python

// A Model made of the Python values of its fields: each numpy array used in
// place (no copy) while the Model is used, the fields that were left out
// filled in by the completion routine (model/completion.h), and every problem
// named in the words of the Python classes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>
#include <utility>

#include "base/codes.h"
#include "model/header_check.h"
#include "model/layout.h"
#include "model/model_file_writer.h"
#include "model/schema.h"
#include "python/module/module.h"
#include "tools/binp/written_file.h"

namespace mkdeck::python {
namespace {

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How problems are worded: as update_counts() says them (rows against
// counts), or as a save says them (values given against what the file holds).
enum class Wording { kCounts, kValues };

std::string problem_text(const CompletionProblem& p, Wording wording) {
  std::string where = p.record != nullptr ? std::string(p.record) + " " + std::to_string(p.number) + ": " : "";
  where += p.member != nullptr ? p.member : p.field->name;
  where += ": ";
  const bool list = p.field->shape == layout::Shape::kRecords;
  switch (p.kind) {
    case CompletionProblem::kCountDisagrees:
      if (p.count == nullptr) {
        return where + plural(p.values, "value", "values") + " given, but the file holds " + std::to_string(p.want);
      }
      if (wording == Wording::kCounts) {
        return where + std::to_string(p.rows) + " rows, but " + p.count + " is " + std::to_string(p.count_value);
      }
      if (list) {
        return where + plural(p.values, "record", "records") + " given, but " + p.count + " is " +
               std::to_string(p.count_value);
      }
      return where + plural(p.values, "value", "values") + " given, but " + p.count + " = " +
             std::to_string(p.count_value) + " asks for " + std::to_string(p.want);
    case CompletionProblem::kArraysDisagree:
      return where + std::to_string(p.rows) + " rows, but " + p.other->name + " has " + std::to_string(p.other_rows) +
             " (both are sized by " + p.count + ")";
    case CompletionProblem::kNotWhole:
      return where + plural(p.values, "value", "values") + " are no whole number of rows of " + std::to_string(p.per);
    case CompletionProblem::kTooMany:
      return where + "too many rows";
    case CompletionProblem::kNone:
      break;
  }
  return where;
}

// Puts the Python values of one object's fields (the Model's or a record's)
// into its storage, every field whatever the conditions (they may rest on
// counts still to be taken from the arrays), and notes what was given.
class BuildVisitor : public layout::SeesEveryField {
 public:
  // `in`: the fields; those named in its "_left_out" were not given.
  BuildVisitor(py::dict in, std::string prefix, BuiltModel& out)
      : in_(std::move(in)), prefix_(std::move(prefix)), out_(out) {
    if (in_.contains("_left_out")) {
      for (const py::handle name : in_["_left_out"]) left_out_.insert(name.cast<std::string>());
    }
  }

  void magic(const layout::Info& f, char (&magic)[8]) {
    const py::object v = field(f.name);
    if (v.is_none()) return;  // left out
    if (!py::isinstance<py::bytes>(v)) raise_type_error(where(f.name) + "expected 8 bytes");
    const std::string bytes = v.cast<std::string>();
    if (bytes.size() != 8) raise_value_error(where(f.name) + "expected 8 bytes, got " + std::to_string(bytes.size()));
    if (!has_magic_prefix(bytes.data(), bytes.size())) {
      raise_value_error(where(f.name) + "must start with \"" + layout::kMagicPrefix + "\"");
    }
    std::memcpy(magic, bytes.data(), 8);
    note(f.name, magic);
  }

  template <class T>
  void scalar(const layout::Info& f, T& value) {
    const py::object v = field(f.name);
    if (v.is_none()) return;  // left out
    if constexpr (std::is_same_v<T, int32_t>) {
      value = as_int32(f.name, v);
      names_.emplace_back(&value, f.name);
    } else {
      if (!py::isinstance<py::float_>(v) && !py::isinstance<py::int_>(v)) {
        raise_type_error(where(f.name) + "expected a real number");
      }
      const double x = v.cast<double>();
      if (std::isfinite(x) && std::fabs(x) > static_cast<double>(std::numeric_limits<T>::max())) {
        raise_value_error(where(f.name) + std::to_string(x) + " is outside the file's real type");
      }
      value = static_cast<T>(x);
    }
    note(f.name, &value);
  }

  void scalar(const layout::Info& f, int32_t& value, layout::Limit limit) {
    scalar<int32_t>(f, value);
    if (value > limit.most && out_.given.has(&value)) {
      raise_value_error(where(f.name) + limit.what + " " + std::to_string(value) + " is above " +
                        std::to_string(limit.most));
    }
  }

  void count(const layout::Info& f, int32_t& value) {
    scalar<int32_t>(f, value);
    if (value < 0 && out_.given.has(&value)) {
      raise_value_error(where(f.name) + "count " + std::to_string(value) + " is negative");
    }
  }

  template <class T, size_t N>
  void fixed(const layout::Info& f, T (&values)[N]) {
    put_slots(f, values);
  }

  template <class T, size_t N>
  void slots(const layout::Info& f, T (&values)[N], layout::Count) {
    put_slots(f, values);
  }

  template <class T>
  void array(const layout::Info& f, Array<T>& values, layout::Count) {
    const py::object v = field(f.name);
    if (v.is_none()) return;  // left out
    const py::array a = numbers<T>(f.name, v);
    out_.keep.push_back(a);
    note_source(a);
    values = Array<T>::view(reinterpret_cast<const std::byte*>(a.data()), static_cast<size_t>(a.size()));
    note(f.name, &values);
  }

  template <class R>
  void records(layout::Records<R> list) {
    const char* attribute = list.member;
    const py::object v = field(attribute);
    if (v.is_none()) return;  // left out
    if (!py::isinstance<py::list>(v)) raise_type_error(where(attribute) + "expected a list of records");
    const py::list given = v.cast<py::list>();
    std::vector<R> built;
    built.reserve(given.size());  // the records stay where they are built: the completion finds them there
    for (size_t i = 0; i < given.size(); ++i) {
      const py::object item = given[i];
      if (py::isinstance<py::tuple>(item)) {
        // (loaded model, index): a record of a loaded file as it stands there.
        const py::tuple pair = item.cast<py::tuple>();
        if (pair.size() != 2 || !py::isinstance<MappedModel>(pair[0])) raise_type_error(where(attribute) + "expected records");
        MappedModel& mapped = pair[0].cast<MappedModel&>();
        built.push_back(file_record<R>(mapped, attribute, pair[1].cast<size_t>()));
        out_.given.whole.insert(&built.back());
        out_.keep.push_back(pair[0]);
        add_source(&mapped);
        continue;
      }
      if (!py::isinstance<py::dict>(item)) raise_type_error(where(attribute) + "expected records");
      built.emplace_back();
      BuildVisitor inner(item.cast<py::dict>(), prefix_ + list.record + " " + std::to_string(i + 1) + ": ", out_);
      layout::describe(inner, built.back());
    }
    list.list = RecordList<R>(std::move(built));
    note(attribute, &list.list);
  }

 private:
  void note(const char* name, const void* storage) {
    if (left_out_.count(name) == 0) out_.given.fields.insert(storage);
  }

  template <class T, size_t N>
  void put_slots(const layout::Info& f, T (&values)[N]) {
    const py::object v = field(f.name);
    if (v.is_none()) return;  // left out
    const py::array a = numbers<T>(f.name, v);
    const auto n = static_cast<size_t>(a.size());
    std::fill(values, values + N, T{});
    std::memcpy(values, a.data(), std::min(n, N) * sizeof(T));
    out_.given.lengths[values] = static_cast<int64_t>(n);
    note(f.name, values);
  }

  void add_source(MappedModel* mapped) {
    if (std::find(out_.sources.begin(), out_.sources.end(), mapped) == out_.sources.end()) {
      out_.sources.push_back(mapped);
    }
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

  // The value given for `name`; None (left out) when there is none.
  py::object field(const char* name) {
    if (!in_.contains(name)) return py::none();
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

  py::dict in_;  // a reference of its own to the fields
  std::string prefix_;
  BuiltModel& out_;
  std::set<std::string> left_out_;
  std::vector<std::pair<const int32_t*, std::string>> names_;
};

// Values given for fields that the file has no place for with these counts
// or this kind would be lost: refuses any that is not zero or empty.
class HeldCheck : public layout::FollowsConditions {
 public:
  HeldCheck(py::dict in, std::string prefix) : in_(std::move(in)), prefix_(std::move(prefix)) {}

  void magic(const layout::Info& f, const char (&)[8]) { held_.insert(f.name); }
  template <class T>
  void scalar(const layout::Info& f, const T&) {
    held_.insert(f.name);
  }
  void scalar(const layout::Info& f, const int32_t&, layout::Limit) { held_.insert(f.name); }
  void count(const layout::Info& f, const int32_t&) { held_.insert(f.name); }
  template <class T, size_t N>
  void fixed(const layout::Info& f, const T (&)[N]) {
    held_.insert(f.name);
  }
  template <class T, size_t N>
  void slots(const layout::Info& f, const T (&)[N], layout::Count) {
    held_.insert(f.name);
  }
  template <class T>
  void array(const layout::Info& f, const Array<T>&, layout::Count) {
    held_.insert(f.name);
  }
  template <class R>
  void records(layout::ConstRecords<R> list) {
    held_.insert(list.member);
    if (!in_.contains(list.member) || !py::isinstance<py::list>(in_[list.member])) return;
    const py::list items = in_[list.member];
    size_t i = 0;
    for (const R& record : list.list) {
      if (i >= items.size()) break;
      const py::object item = items[i++];
      if (!py::isinstance<py::dict>(item)) continue;
      HeldCheck inner(item.cast<py::dict>(), prefix_ + list.record + " " + std::to_string(i) + ": ");
      layout::describe(inner, record);
      inner.finish();
    }
  }

  void finish() const {
    const py::module_ np = py::module_::import("numpy");
    for (const auto& [key, value] : in_) {
      const std::string name = key.cast<std::string>();
      if (held_.count(name) != 0 || name == "trailing_bytes" || name == "_left_out" || name == "_loaded_from" ||
          value.is_none()) {
        continue;
      }
      bool holds = false;
      if (py::isinstance<py::list>(value)) {
        holds = !value.cast<py::list>().empty();
      } else if (py::isinstance<py::array>(value) || py::isinstance<py::int_>(value) ||
                 py::isinstance<py::float_>(value)) {
        holds = np.attr("any")(value).cast<bool>();
      }
      if (holds) raise_value_error(prefix_ + name + ": given, but the file holds no " + name + " here");
    }
  }

 private:
  py::dict in_;
  std::string prefix_;
  std::set<std::string> held_;
};

void build(const py::dict& fields, BuiltModel& out, Wording wording) {
  BuildVisitor v(fields, "", out);
  layout::describe_model(v, out.model);
  CompletionProblem problem;
  if (complete_model(out.model, out.given, Fit::kStrict, true, &problem) != 1) {
    if (problem.kind == CompletionProblem::kNone) raise_no_storage();  // no problem of the fields
    raise_value_error(problem_text(problem, wording));
  }
}

// The int32 values of an object after its completion, with those of its
// records that were given as fields (None for those of a loaded file).
class CountsOut : public layout::SeesEveryField, public layout::SkipsValues {
 public:
  CountsOut(py::dict& out, py::object in) : out_(out), in_(std::move(in)) {}

  void scalar(const layout::Info& f, const int32_t& value) { out_[f.name] = value; }
  void scalar(const layout::Info& f, const int32_t& value, layout::Limit) { out_[f.name] = value; }
  void count(const layout::Info& f, const int32_t& value) { out_[f.name] = value; }
  template <class T>
  void scalar(const layout::Info&, const T&) {}
  template <class T>
  void array(const layout::Info&, const Array<T>&, layout::Count) {}
  template <class R>
  void records(layout::ConstRecords<R> list) {
    py::list records;
    const py::list items = in_.contains(list.member) && py::isinstance<py::list>(in_[list.member])
                               ? py::list(in_[list.member])
                               : py::list();
    size_t i = 0;
    for (const R& record : list.list) {
      const py::object item = i < items.size() ? py::object(items[i]) : py::object(py::none());
      ++i;
      if (!py::isinstance<py::dict>(item)) {
        records.append(py::none());
        continue;
      }
      py::dict counts;
      CountsOut inner(counts, item.cast<py::dict>());
      layout::describe(inner, record);
      records.append(counts);
    }
    lists_[list.member] = records;
  }

  py::dict lists() const { return lists_; }

 private:
  py::dict& out_;
  py::dict in_;
  py::dict lists_;
};

}  // namespace

void build_model(const py::dict& fields, BuiltModel& out) {
  build(fields, out, Wording::kValues);
  HeldCheck held(fields, "");
  layout::describe_model(held, static_cast<const Model&>(out.model));
  held.finish();
  if (kSolverTypes.find(out.model.solver_type) == nullptr) {
    const CodeName& v1 = kSolverTypes.of(SolverType::kV1);
    const CodeName& v2 = kSolverTypes.of(SolverType::kV2);
    raise_value_error("solver_type: " + std::to_string(out.model.solver_type) + " is neither " +
                      std::to_string(v1.value) + " (" + v1.name + ") nor " + std::to_string(v2.value) + " (" +
                      v2.name + ")");
  }
}

py::dict complete(const py::dict& fields) {
  BuiltModel built;
  build(fields, built, Wording::kCounts);
  py::dict counts;
  CountsOut out(counts, fields);
  layout::describe_model(out, static_cast<const Model&>(built.model));
  py::dict result;
  result["counts"] = counts;
  result["lists"] = out.lists();
  return result;
}

void require_intact(const std::vector<MappedModel*>& sources) {
  for (const MappedModel* mapped : sources) {
    if (!model_file_intact(mapped->model)) raise_changed(*mapped);
  }
}

std::pair<const uint8_t*, size_t> trailing_of(const py::dict& fields) {
  if (!fields.contains("trailing_bytes")) return {nullptr, 0};
  const py::array rest = fields["trailing_bytes"].cast<py::array>();
  if (rest.size() == 0) return {nullptr, 0};
  if (!rest.dtype().is(py::dtype("u1")) || (rest.flags() & py::array::c_style) == 0) {
    raise_type_error("trailing_bytes: expected one contiguous array of uint8");
  }
  return {static_cast<const uint8_t*>(rest.data()), static_cast<size_t>(rest.size())};
}

// The file image of `fields`. A model the converter's loader would reject is
// never given: what it would say of the file is decided from the model, as
// binp build decides it (tools/binp/written_file.h).
py::bytes encode(const py::dict& fields) {
  BuiltModel built;
  build_model(fields, built);
  require_intact(built.sources);
  const auto [rest, rest_size] = trailing_of(fields);
  std::vector<uint8_t> bytes;
  binp::WrittenFileCheck written;
  int result = -1;  // -1: no storage
  run_without_gil([&] {
    written = binp::check_written_file(built.model);
    if (written.valid && written.size >= 0) {
      bytes.reserve(static_cast<size_t>(written.size) + rest_size);
      result = encode_model(built.model, bytes);
      if (result == 1) bytes.insert(bytes.end(), rest, rest + rest_size);
    }
  });
  if (!written.valid) raise_not_valid(written.diag);
  if (result != 1) raise_no_storage();
  require_intact(built.sources);  // not cut while it was encoded
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace mkdeck::python

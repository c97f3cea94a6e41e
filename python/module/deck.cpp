// Solver decks read back with the deck reader (reader/deck.h), its arrays
// moved into numpy, and compared as `binp diff` does (tools/binp/diff.h).
//
// Both run without the GIL, and take it back at least every 50 ms of work to
// let Python's signal handlers run: Ctrl-C stops them and raises
// KeyboardInterrupt. A file read_deck cannot open raises the OSError of its
// errno (FileNotFoundError, PermissionError, IsADirectoryError) with the
// path; a path with a NUL character raises ValueError before anything is
// opened; storage that runs out, in the reading or the comparison, raises
// MemoryError (the reader and the comparison tell it as a failure of theirs,
// ReadError::no_storage and DiffFailure::no_storage).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/codes.h"
#include "python/module/module.h"
#include "reader/deck.h"
#include "reader/number_fields.h"
#include "tools/binp/diff.h"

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

// The reader's account of a fault, field by field.
py::dict fault_fields(const reader::ReadError& e) {
  py::dict d;
  d["line"] = e.line;
  d["first_column"] = e.first_column;
  d["last_column"] = e.last_column;
  d["card"] = e.card;
  d["field"] = e.field;
  d["problem"] = e.problem;
  return d;
}

// Raises binp.DeckError (a ValueError) with `message`; with `fault`, its
// fields and `path` as the error's attributes.
[[noreturn]] void raise_deck_error(const std::string& message, const std::string& path = {},
                                   const reader::ReadError* fault = nullptr) {
  const py::object type = py::module_::import("binp").attr("DeckError");
  py::object error = type(message);
  if (fault != nullptr) {
    error.attr("path") = path;
    for (const auto& [name, value] : fault_fields(*fault)) py::setattr(error, name, value);
  }
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// A path with a NUL character names no file: refused before any is opened.
void refuse_nul(const std::string& path, const char* what) {
  if (path.find('\0') != std::string::npos) {
    raise_value_error(std::string(what) + ": the path holds a NUL character, which no file name can hold");
  }
}

// Asked by the reading or comparison, on this thread without the GIL: runs
// Python's signal handlers; false (with the handler's exception set, and
// `raised`) once one raised.
std::function<bool()> signal_poll(bool& raised) {
  return [&raised] {
    py::gil_scoped_acquire held;
    if (PyErr_CheckSignals() == 0) return true;
    raised = true;
    return false;
  };
}

// A failure of the system rather than of the deck: a file the reader could
// not open or read, as the OSError of its errno; a lack of storage, as
// MemoryError. Nothing when the fault is another.
void raise_if_failure_of_system(const std::string& path, const reader::ReadError& e) {
  if (e.no_storage) raise_no_storage();
  if (e.line == 0 && e.os_error != 0) raise_os_error(e.os_error, path);
}

py::object read_error_dict(const reader::ReadError& e) {
  if (e.line == 0 && e.problem.empty()) return py::none();
  py::dict d;
  d["text"] = e.text();
  for (const auto& [name, value] : fault_fields(e)) d[name] = value;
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
    const reader::FamilySchema* schema = reader::family_schema(s.dialect, u.family);
    f["family"] = schema != nullptr ? std::string(schema->name) : std::string();
    f["row"] = u.row;
    f["field"] = std::string(u.field);
    first.append(f);
  }
  d["unfit_first"] = first;
  d["note_count"] = s.notes.count;
  py::list notes;
  for (const reader::ReadError& n : s.notes.first) notes.append(read_error_dict(n));
  d["notes"] = notes;
  return d;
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

}  // namespace

// A deck read back: its summary and, per family, its arrays (moved into numpy).
py::dict read_deck(const std::string& path, bool incomplete) {
  refuse_nul(path, "read_deck");
  reader::Deck deck;
  reader::ReadError error;
  reader::ReadOptions options;
  options.allow_incomplete = incomplete;
  bool interrupted = false;
  options.keep_going = signal_poll(interrupted);
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    result = reader::read_deck(path, deck, error, options);
  }
  if (interrupted) {
    deck = reader::Deck{};  // let the arrays go before the exception travels
    throw py::error_already_set();
  }
  if (result != 1) {
    raise_if_failure_of_system(path, error);
    raise_deck_error(path + ": " + error.text(), path, &error);
  }
  py::dict d = summary_dict(deck.summary);
  py::dict families;
  for (reader::Rows& rows : deck.families) {
    if (rows.schema == nullptr) continue;
    py::dict family;
    family["rows"] = rows.count;
    family["cards"] = rows.cards;
    family["first_line"] = rows.first_line;
    py::dict columns;
    for (size_t c = 0; c < rows.schema->columns.size(); ++c) {
      const reader::ColumnSchema& column = rows.schema->columns[c];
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
    families[std::string(rows.schema->name).c_str()] = family;
  }
  d["families"] = families;
  return d;
}

// Every family of a dialect with its columns, in deck order; each column with
// what a field of asterisks (a value that did not fit) reads as in it.
py::list deck_schema(int dialect) {
  const reader::Dialect d = dialect == code(SolverType::kV1) ? reader::Dialect::kV1 : reader::Dialect::kV2;
  py::list families;
  for (int f = 0; f < reader::kFamilyCount; ++f) {
    const reader::FamilySchema* schema = reader::family_schema(d, static_cast<reader::Family>(f));
    if (schema == nullptr) continue;
    py::dict family;
    family["name"] = std::string(schema->name);
    family["card"] = std::string(schema->card);
    family["entity"] = std::string(schema->entity);
    family["single"] = schema->single;
    family["meaning"] = std::string(schema->meaning);
    py::list columns;
    for (const reader::ColumnSchema& c : schema->columns) {
      py::dict column;
      column["name"] = std::string(c.name);
      column["dtype"] = c.type == reader::ValueType::kInt32 ? "<i4" : "<f8";
      column["components"] = static_cast<int>(c.components);
      column["meaning"] = std::string(c.meaning);
      column["unfit"] = c.type == reader::ValueType::kInt32 ? py::object(py::int_(reader::kUnfitInt))
                                                            : py::object(py::float_(reader::unfit_real()));
      columns.append(column);
    }
    family["columns"] = columns;
    families.append(family);
  }
  return families;
}

// binp diff as data.
py::dict diff_decks(const std::string& a, const std::string& b, double rtol, double atol, int64_t max_listed,
                    bool incomplete) {
  refuse_nul(a, "diff");
  refuse_nul(b, "diff");
  if (!(rtol >= 0) || !(atol >= 0)) raise_value_error("diff: rtol and atol must be numbers of 0 or more");
  if (max_listed < 0) raise_value_error("diff: max must be 0 or more");
  binp::DiffOptions options;
  options.rtol = rtol;
  options.atol = atol;
  options.max_listed = max_listed;
  options.allow_incomplete = incomplete;
  bool interrupted = false;
  options.keep_going = signal_poll(interrupted);
  binp::DeckDiff diff;
  binp::DiffFailure error;
  int result = -1;
  {
    py::gil_scoped_release unlocked;
    result = binp::diff_decks(a, b, options, diff, error);
  }
  if (interrupted) throw py::error_already_set();
  if (result != 1) {
    if (error.no_storage) raise_no_storage();
    if (!error.path.empty()) raise_deck_error(error.text, error.path, &error.read);
    raise_deck_error(error.text);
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

}  // namespace mkdeck::python

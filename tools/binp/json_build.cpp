// binp build's reader: JSON parsed as a stream of events straight into the
// Model's own arrays, with no document tree in between.
//
// What the reader knows of the fields comes from the file layout
// (model/layout.h): a binding walk over describe_model (and describe for each
// record) that ignores the conditions lists every field of a block or record
// with its value type, its count and where its values go. Values are put into
// the Model as they arrive. When a record ends, and when the document ends for
// the blocks, a finishing walk with the conditions applied takes left-out
// counts from the arrays or lists they count, fills left-out arrays with
// zeros, checks every given array against its count and rejects fields that
// the file does not hold there.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/layout.h"
#include "tools/binp/json_model.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

using Json = nlohmann::json;

enum class Type { kI32, kF32, kF64 };
enum class Shape { kMagic, kScalar, kValues, kRecords, kBlock };

template <class T>
constexpr Type type_of() {
  if constexpr (std::is_same_v<T, int32_t>) {
    return Type::kI32;
  } else if constexpr (std::is_same_v<T, float>) {
    return Type::kF32;
  } else {
    return Type::kF64;
  }
}

struct Table;

// A list of records of one type, as the reader sees it: it adds a record and
// binds its fields, and finishes it when its object ends.
class ListBinder {
 public:
  virtual ~ListBinder() = default;
  virtual void add(Table& table) = 0;
  virtual bool finish(Table& table, std::string& error) = 0;
};

// One field of a block or record, and what the input gave for it.
struct Field {
  const char* name = "";
  Shape shape = Shape::kScalar;
  Type type = Type::kI32;
  void* target = nullptr;       // scalar: the value; magic: char[8]; array: its Array<T>
  void* vec = nullptr;          // array: the Array's own storage, while values arrive
  int64_t fixed = 0;            // fixed and slots fields: the number of slots
  layout::Count count;          // values fields
  std::unique_ptr<ListBinder> list;  // records
  size_t block = 0;             // top level: the block's index

  // Values of fixed and slots fields, until the finishing walk copies them.
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<double> doubles;

  // What the input gave.
  bool mentioned = false;  // the key was there (null included)
  bool given = false;      // with a value other than null
  int64_t order = 0;       // when the key came
  bool nested = false;     // the first element was an inner array
  int64_t elements = 0;    // elements of the array (records of a list)
  int64_t values = 0;      // values in all
  bool visited = false;    // by the finishing walk
};

// The fields of one object (a block, a record or the document), its place in
// the document and the first unknown name given in it.
struct Table {
  std::string path;
  std::vector<Field> fields;
  std::unordered_set<std::string> unknown;  // unknown names given (for duplicates)
  std::string first_unknown;                // the first of them, as shown in messages
  int64_t first_unknown_order = -1;
  bool given = false;  // the object was there (not null)
  bool any_key = false;

  Field* find(std::string_view name) {
    for (Field& f : fields) {
      if (name == f.name) return &f;
    }
    return nullptr;
  }
  // The field that holds the int32 at `address` (a count).
  const Field* field_at(const void* address) const {
    for (const Field& f : fields) {
      if (f.shape == Shape::kScalar && f.target == address) return &f;
    }
    return nullptr;
  }
};

std::string at(const std::string& path, const char* key) { return path + "." + key; }
std::string index_text(int64_t i) { return "[" + std::to_string(i) + "]"; }

// Objects and arrays nest at most this deep; a model's JSON needs six levels.
constexpr size_t kMostDepth = 256;

// A key of the input as messages show it: control characters escaped, and a
// long one cut (at a character boundary) with "..." after its first 60 bytes.
std::string shown_key(std::string_view key) {
  constexpr size_t kMost = 64, kCut = 60;
  std::string shown;
  size_t end = key.size();
  if (end > kMost) {
    end = kCut;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xc0) == 0x80) --end;  // not inside a character
  }
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (end < key.size()) shown += "...";
  return shown;
}

// ---------------------------------------------------------------------------
// Binding: every field of a description, conditions ignored, the first
// description of a name kept.

template <class R>
class ListOf;

class Binder {
 public:
  explicit Binder(std::vector<Table>* blocks, Table* record) : blocks_(blocks), record_(record) {}

  template <class F>
  void block(const char* name, bool, F&& body) {
    blocks_->emplace_back();
    blocks_->back().path = name;
    body();
  }
  template <class F>
  void when(bool, F&& body) {
    body();
  }
  void magic(const char* name, char (&magic)[8]) {
    Field* f = add(name);
    if (f != nullptr) f->shape = Shape::kMagic, f->target = magic;
  }
  template <class T>
  void scalar(const char* name, T& value) {
    Field* f = add(name);
    if (f != nullptr) f->shape = Shape::kScalar, f->type = type_of<T>(), f->target = &value;
  }
  void scalar(const char* name, int32_t& value, layout::Limit) { scalar(name, value); }
  void count(const char* name, int32_t& value) { scalar(name, value); }
  template <class T, size_t N>
  void fixed(const char* name, T (&)[N]) {
    Field* f = add(name);
    if (f != nullptr) f->shape = Shape::kValues, f->type = type_of<T>(), f->fixed = N, f->count = layout::exactly(N);
  }
  template <class T, size_t N>
  void slots(const char* name, T (&)[N], layout::Count count) {
    Field* f = add(name);
    if (f != nullptr) f->shape = Shape::kValues, f->type = type_of<T>(), f->fixed = N, f->count = count;
  }
  template <class T>
  void array(const char* name, Array<T>& values, layout::Count count) {
    Field* f = add(name);
    if (f != nullptr) f->shape = Shape::kValues, f->type = type_of<T>(), f->target = &values, f->count = count;
  }
  template <class R>
  void records(layout::Records<R> list) {
    Field* f = add(list.name);
    if (f == nullptr) return;
    f->shape = Shape::kRecords;
    f->count = layout::of(list.count);
    f->list = std::make_unique<ListOf<R>>(list.list);
  }

 private:
  Field* add(const char* name) {
    Table& t = record_ != nullptr ? *record_ : blocks_->back();
    if (t.find(name) != nullptr) return nullptr;
    t.fields.emplace_back();
    t.fields.back().name = name;
    t.fields.back().block = blocks_ != nullptr ? blocks_->size() - 1 : 0;
    return &t.fields.back();
  }

  std::vector<Table>* blocks_;
  Table* record_;
};

// ---------------------------------------------------------------------------
// Finishing: the description walked with its conditions over what was given.

// Takes every left-out count of `tables` from the first given array or list
// that counts it.
bool derive_counts(std::vector<Table*>& tables, std::string& error) {
  for (Table* t : tables) {
    for (Field& f : t->fields) {
      if ((f.shape != Shape::kValues && f.shape != Shape::kRecords) || f.count.of == nullptr || !f.given) continue;
      Field* count = nullptr;
      for (Table* u : tables) {
        for (Field& c : u->fields) {
          if (c.shape == Shape::kScalar && c.target == f.count.of) count = &c;
        }
      }
      if (count == nullptr || count->given || count->visited) continue;
      count->visited = true;  // taken from the first array only
      int64_t rows = f.elements;
      if (f.shape == Shape::kValues && f.count.per > 1 && !f.nested && f.elements > 0) {
        if (f.values % f.count.per != 0) {
          error = at(t->path, f.name) + ": holds " + std::to_string(f.values) + " values, not a multiple of " +
                  std::to_string(f.count.per);
          return false;
        }
        rows = f.values / f.count.per;
      }
      if (rows > std::numeric_limits<int32_t>::max()) {
        error = at(t->path, f.name) + ": has too many elements";
        return false;
      }
      *static_cast<int32_t*>(count->target) = static_cast<int32_t>(rows);
    }
  }
  for (Table* t : tables) {
    for (Field& f : t->fields) f.visited = false;
  }
  return true;
}

template <class T>
std::vector<T>& temp_values(Field& f) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return f.ints;
  } else if constexpr (std::is_same_v<T, float>) {
    return f.floats;
  } else {
    return f.doubles;
  }
}

class Finisher {
 public:
  Finisher(std::vector<Table*> tables, std::string& error) : tables_(std::move(tables)), error_(error) {}
  bool ok() const { return error_.empty(); }

  template <class F>
  void block(const char*, bool present, F&& body) {
    if (!ok()) return;
    ++current_;
    if (present) body();
    if (ok()) check_unvisited(*tables_[current_]);
  }
  template <class F>
  void when(bool condition, F&& body) {
    if (condition && ok()) body();
  }
  void magic(const char* name, char (&magic)[8]) {
    Field* f = visit(name);
    if (f != nullptr && !f->given) std::copy_n("EXE100\0\0", 8, magic);
  }
  template <class T>
  void scalar(const char* name, T&) {
    visit(name);
  }
  void scalar(const char* name, int32_t&, layout::Limit) { visit(name); }
  void count(const char* name, int32_t&) { visit(name); }
  template <class T, size_t N>
  void fixed(const char* name, T (&values)[N]) {
    copy_slots(name, values, layout::exactly(N));
  }
  template <class T, size_t N>
  void slots(const char* name, T (&values)[N], layout::Count count) {
    copy_slots(name, values, count);
  }
  template <class T>
  void array(const char* name, Array<T>& values, layout::Count count) {
    Field* f = visit(name);
    if (f == nullptr) return;
    const int64_t want = count.values();
    if (f->given) {
      if (f->values != want) mismatch(*f, "values", count, want, name);
    } else if (want > 0) {
      values.assign(static_cast<size_t>(want), T{});
    }
  }
  template <class R>
  void records(layout::Records<R> list) {
    Field* f = visit(list.name);
    if (f == nullptr) return;
    const int64_t want = std::max<int32_t>(list.count, 0);
    if (f->elements != want) mismatch(*f, "records", layout::of(list.count), want, list.name);
  }

 private:
  Table& table() { return *tables_[current_]; }

  Field* visit(const char* name) {
    if (!ok()) return nullptr;
    Field* f = table().find(name);
    if (f != nullptr) f->visited = true;
    return f;
  }

  template <class T, size_t N>
  void copy_slots(const char* name, T (&values)[N], layout::Count count) {
    Field* f = visit(name);
    if (f == nullptr) return;
    const int64_t want = std::min<int64_t>(count.values(), N);
    const std::vector<T>& given = temp_values<T>(*f);
    if (f->given && f->values != want) {
      mismatch(*f, "values", count, want, name);
      return;
    }
    std::fill(std::begin(values), std::end(values), T{});
    std::copy(given.begin(), given.end(), values);
  }

  // "nSolid 3 asks for", or what a field of a fixed size takes.
  std::string asks(const layout::Count& count, const char* name) {
    if (count.of == nullptr) {
      return std::string(name) == "item_val1" ? "a pressure step takes" : "the field takes";
    }
    for (Table* t : tables_) {
      if (const Field* c = t->field_at(count.of)) return std::string(c->name) + " " + std::to_string(*count.of) + " asks for";
    }
    return "its count asks for";
  }

  void mismatch(const Field& f, const char* what, const layout::Count& count, int64_t want, const char* name) {
    const int64_t have = std::string_view(what) == "records" ? f.elements : f.values;
    error_ = at(table().path, f.name) + ": holds " + std::to_string(have) + " " + what + ", " + asks(count, name) +
             " " + std::to_string(want);
  }

  // A field that the input gave but the file does not hold here: an empty
  // array of a count that asks for none is fine; one with values is held
  // against that count; anything else is unknown here.
  void check_unvisited(Table& t) {
    Field* first = nullptr;
    for (Field& f : t.fields) {
      if (f.given && !f.visited && (first == nullptr || f.order < first->order)) first = &f;
    }
    const bool empty_array = first != nullptr && first->shape == Shape::kValues && first->count.of != nullptr &&
                             first->count.values() == 0;
    if (empty_array && first->values != 0) {
      error_ = at(t.path, first->name) + ": holds " + std::to_string(first->values) + " values, " +
               asks(first->count, first->name) + " 0";
      return;
    }
    if (empty_array || (first != nullptr && first->shape == Shape::kRecords && first->elements == 0)) {
      first->visited = true;
      check_unvisited(t);
      return;
    }
    if (first != nullptr && (t.first_unknown_order < 0 || first->order < t.first_unknown_order)) {
      error_ = t.path + ": unknown field \"" + first->name + "\"";
    } else if (t.first_unknown_order >= 0) {
      error_ = t.path + ": unknown field \"" + t.first_unknown + "\"";
    }
  }

  std::vector<Table*> tables_;
  std::string& error_;
  size_t current_ = static_cast<size_t>(-1);
};

template <class R>
class ListOf : public ListBinder {
 public:
  explicit ListOf(RecordList<R>& list) : list_(list) {}

  void add(Table& table) override {
    std::vector<R>& records = list_.edit();
    records.emplace_back();
    table.fields.clear();
    Binder binder(nullptr, &table);
    layout::describe(binder, records.back());
  }

  bool finish(Table& table, std::string& error) override {
    std::vector<Table*> tables = {&table};
    if (!derive_counts(tables, error)) return false;
    Finisher finisher(tables, error);
    finisher.block("", true, [&] { layout::describe(finisher, list_.edit().back()); });
    return finisher.ok();
  }

 private:
  RecordList<R>& list_;
};

// ---------------------------------------------------------------------------
// The event handler.

// One scalar of the input.
struct Value {
  enum Kind { kInteger, kUnsigned, kFloat, kString, kOther } kind = kOther;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0.0;
  const std::string* s = nullptr;
};

bool to_int32(const Value& v, int32_t& out, std::string& why) {
  if (v.kind == Value::kUnsigned) {
    if (v.u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return why = "does not fit an int32", false;
    out = static_cast<int32_t>(v.u);
    return true;
  }
  if (v.kind == Value::kInteger) {
    if (v.i < std::numeric_limits<int32_t>::min() || v.i > std::numeric_limits<int32_t>::max()) {
      return why = "does not fit an int32", false;
    }
    out = static_cast<int32_t>(v.i);
    return true;
  }
  return why = "expected an integer", false;
}

bool number_of(const Value& v, double& out) {
  switch (v.kind) {
    case Value::kInteger:
      out = static_cast<double>(v.i);
      return true;
    case Value::kUnsigned:
      out = static_cast<double>(v.u);
      return true;
    case Value::kFloat:
      out = v.d;
      return true;
    default:
      return false;
  }
}

bool to_double(const Value& v, double& out, std::string& why) {
  if (v.kind == Value::kString) {
    if (special_real(*v.s, out)) return true;
    why = "expected a number, \"NaN\", \"NaN(0x...)\" with 16 hex digits, \"Infinity\" or \"-Infinity\"";
    return false;
  }
  if (!number_of(v, out)) return why = "expected a number", false;
  return true;
}

bool to_float(const Value& v, float& out, std::string& why) {
  if (v.kind == Value::kString) {
    if (special_real(*v.s, out)) return true;
    why = "expected a number, \"NaN\", \"NaN(0x...)\" with 8 hex digits, \"Infinity\" or \"-Infinity\"";
    return false;
  }
  double d = 0.0;
  if (!number_of(v, d)) return why = "expected a number", false;
  if (!to_real32(d, out)) return why = "is outside the real32 range", false;
  return true;
}

const char* expected_scalar(Type type) { return type == Type::kI32 ? "expected an integer" : "expected a number"; }

// Values of the magic: code points U+0000 to U+00FF, one byte each, at most 8.
bool read_magic(const std::string& s, char (&magic)[8], std::string& why) {
  std::fill(std::begin(magic), std::end(magic), '\0');
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned value = c;
    if (c >= 0x80) {
      if ((c != 0xc2 && c != 0xc3) || i + 1 >= s.size()) return why = "holds a character above U+00FF", false;
      value = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3fu);
    }
    if (n == 8) return why = "is longer than 8 characters", false;
    magic[n++] = static_cast<char>(value);
  }
  return true;
}

class Reader : public nlohmann::json_sax<Json> {
 public:
  explicit Reader(Model& m) : model_(m) {
    Binder binder(&blocks_, nullptr);
    layout::describe_model(binder, model_);
    top_.path = "model";
    for (size_t b = 0; b < blocks_.size(); ++b) {
      top_.fields.emplace_back();
      Field& f = top_.fields.back();
      f.name = blocks_[b].path.c_str();  // blocks_ is complete: its strings stay put
      f.shape = Shape::kBlock;
      f.block = b;
    }
  }

  const std::string& error() const { return error_; }
  bool finished() const { return finished_; }

  // --- events
  bool null() override { return scalar_event(Value{}, true); }
  bool boolean(bool) override { return scalar_event(Value{}, false); }
  bool number_integer(number_integer_t v) override {
    Value x;
    x.kind = Value::kInteger, x.i = v;
    return scalar_event(x, false);
  }
  bool number_unsigned(number_unsigned_t v) override {
    Value x;
    x.kind = Value::kUnsigned, x.u = v;
    return scalar_event(x, false);
  }
  bool number_float(number_float_t v, const string_t&) override {
    Value x;
    x.kind = Value::kFloat, x.d = v;
    return scalar_event(x, false);
  }
  bool string(string_t& v) override {
    Value x;
    x.kind = Value::kString, x.s = &v;
    return scalar_event(x, false);
  }
  bool binary(binary_t&) override { return scalar_event(Value{}, false); }

  bool start_object(std::size_t) override { return container_event(true); }
  bool start_array(std::size_t) override { return container_event(false); }

  bool key(string_t& name) override {
    Frame& f = frames_.back();
    if (f.kind == Frame::kSkip) {
      if (!f.keys.insert(name).second) return duplicate(skip_path(frames_.size() - 1), name);
      f.pending_key = shown_key(name);
      return true;
    }
    Table& t = *f.table;
    t.any_key = true;
    f.pending = t.find(name);
    f.pending_key = shown_key(name);
    if (f.pending != nullptr) {
      if (f.pending->mentioned) return duplicate(t.path, name);
      f.pending->mentioned = true;
      f.pending->order = ++order_;
      return true;
    }
    if (!t.unknown.insert(name).second) return duplicate(t.path, name);
    if (t.first_unknown_order < 0) t.first_unknown_order = ++order_, t.first_unknown = f.pending_key;
    return true;
  }

  bool end_object() override {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    if (f.kind == Frame::kSkip) return true;
    if (f.record_of != nullptr) {
      if (!f.record_of->finish(*f.table, error_)) return false;
      return true;
    }
    if (f.table == &top_) return finish_model();
    return true;
  }

  bool end_array() override {
    Frame& f = frames_.back();
    if (f.kind == Frame::kInner && f.index != f.field->count.per) {
      return fail(f.path_of_element(), "expected " + std::to_string(f.field->count.per) + " values");
    }
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

 private:
  struct Frame {
    enum Kind { kObject, kValues, kInner, kList, kSkip } kind = kObject;
    Table* table = nullptr;          // kObject: the object; kValues, kInner, kList: the field's object
    Field* field = nullptr;          // kValues, kInner, kList
    Field* pending = nullptr;        // kObject: the field whose value comes next (nullptr: an unknown one)
    std::string pending_key;         // kObject, kSkip: the key of the value that comes next, as shown
    ListBinder* record_of = nullptr;  // kObject: a record, finished when it ends
    int64_t index = 0;               // kValues, kList: elements so far; kInner: values so far
    int64_t outer = 0;               // kInner: the element it is
    // kObject: its place. kSkip: its place after the container it is in
    // (".key" or "[3]"), or its whole place for the outermost skipped value;
    // a skipped value's whole place is put together only for a message.
    std::string path;
    std::unordered_set<std::string> keys;  // kSkip objects: the keys seen
    bool skip_array = false;

    std::string field_path() const { return at(table->path, field->name); }
    std::string path_of_element() const {
      return field_path() + index_text(kind == kInner ? outer : index);
    }
  };

  bool fail(const std::string& where, const std::string& what) {
    error_ = where + ": " + what;
    return false;
  }
  bool duplicate(const std::string& path, const std::string& name) {
    return fail(path, "duplicate field \"" + shown_key(name) + "\"");
  }

  // The place of the value that comes next in a skipped container, after it.
  static std::string skip_child(Frame& f) {
    if (f.skip_array) return index_text(f.index++);
    return "." + f.pending_key;
  }

  // The whole place of skipped frame `i`.
  std::string skip_path(size_t i) const {
    size_t first = i;
    while (first > 0 && frames_[first - 1].kind == Frame::kSkip) --first;
    std::string path;
    for (size_t k = first; k <= i; ++k) path += frames_[k].path;
    return path;
  }

  void skip(std::string path, bool array) {
    Frame s;
    s.kind = Frame::kSkip;
    s.path = std::move(path);
    s.skip_array = array;
    frames_.push_back(std::move(s));
  }

  bool container_event(bool object) {
    if (frames_.size() >= kMostDepth) {
      // Named by where the value that nests so deep starts.
      size_t first = frames_.size() - 1;
      while (first > 0 && frames_[first].kind == Frame::kSkip && frames_[first - 1].kind == Frame::kSkip) --first;
      const std::string where = frames_[first].kind == Frame::kSkip ? frames_[first].path : "the document";
      return fail(where, "nested deeper than " + std::to_string(kMostDepth) + " levels");
    }
    if (frames_.empty()) {
      if (!object) return fail("the document", "expected an object");
      Frame top;
      top.kind = Frame::kObject;
      top.table = &top_;
      top_.given = true;
      frames_.push_back(std::move(top));
      return true;
    }
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::kSkip:
        skip(skip_child(f), !object);
        return true;
      case Frame::kInner:
        return fail(f.path_of_element() + index_text(f.index), expected_scalar(f.field->type));
      case Frame::kValues: {
        if (object || f.field->count.per <= 1) {
          return fail(f.path_of_element(), expected_scalar(f.field->type));
        }
        if (f.index == 0) f.field->nested = true;
        f.field->elements++;
        Frame inner;
        inner.kind = Frame::kInner;
        inner.table = f.table;
        inner.field = f.field;
        inner.outer = f.index++;
        frames_.push_back(std::move(inner));
        return true;
      }
      case Frame::kList: {
        const std::string where = f.field_path() + index_text(f.index);
        if (!object) return fail(where, "expected an object");
        f.field->elements++;
        f.index++;
        return start_record(f, where);
      }
      case Frame::kObject:
        break;
    }
    Field* field = f.pending;
    if (field == nullptr) {  // an unknown field: its value is skipped
      skip(at(f.table->path, f.pending_key.c_str()), !object);
      return true;
    }
    f.pending = nullptr;
    const std::string where = at(f.table->path, field->name);
    switch (field->shape) {
      case Shape::kBlock: {
        if (!object) return fail(field->name, "expected an object");
        Table& block = blocks_[field->block];
        block.given = true;
        field->given = true;
        Frame b;
        b.kind = Frame::kObject;
        b.table = &block;
        frames_.push_back(std::move(b));
        return true;
      }
      case Shape::kMagic:
        return fail(where, "expected a string");
      case Shape::kScalar:
        return fail(where, expected_scalar(field->type));
      case Shape::kValues:
      case Shape::kRecords: {
        if (object) return fail(where, "expected an array");
        field->given = true;
        Frame a;
        a.kind = field->shape == Shape::kValues ? Frame::kValues : Frame::kList;
        a.table = f.table;
        a.field = field;
        if (field->shape == Shape::kValues) prepare(*field);
        frames_.push_back(std::move(a));
        return true;
      }
    }
    return true;
  }

  bool start_record(Frame& list, const std::string& where) {
    Frame r;
    r.kind = Frame::kObject;
    r.record_of = list.field->list.get();
    record_ = Table{};
    Table& t = record_;
    t.path = where;
    t.given = true;
    r.record_of->add(t);
    r.table = &t;
    frames_.push_back(std::move(r));
    return true;
  }

  template <class T>
  static void prepare_as(Field& f, int64_t want) {
    std::vector<T>& values = static_cast<Array<T>*>(f.target)->edit();
    if (want > 0) values.reserve(static_cast<size_t>(want));
    f.vec = &values;
  }

  // The array's storage, with room for the values its count asks for when
  // that is known already.
  void prepare(Field& f) {
    if (f.fixed > 0) return;
    const int64_t want = f.count.of == nullptr ? 0 : std::min<int64_t>(f.count.values(), int64_t{1} << 26);
    switch (f.type) {
      case Type::kI32:
        prepare_as<int32_t>(f, want);
        break;
      case Type::kF32:
        prepare_as<float>(f, want);
        break;
      case Type::kF64:
        prepare_as<double>(f, want);
        break;
    }
  }

  template <class T>
  void push(Field& f, T v) {
    if (f.fixed > 0) {
      std::vector<T>& values = temp_values<T>(f);
      if (values.size() < static_cast<size_t>(f.fixed)) values.push_back(v);  // more are counted, not kept
    } else {
      static_cast<std::vector<T>*>(f.vec)->push_back(v);
    }
    ++f.values;
  }

  // One value into an array field; `where` names it on failure.
  bool put(Field& f, const Value& v, const std::string& where_if_bad) {
    std::string why;
    switch (f.type) {
      case Type::kI32: {
        int32_t x = 0;
        if (!to_int32(v, x, why)) return fail(where_if_bad, why);
        push(f, x);
        return true;
      }
      case Type::kF32: {
        float x = 0;
        if (!to_float(v, x, why)) return fail(where_if_bad, why);
        push(f, x);
        return true;
      }
      case Type::kF64: {
        double x = 0;
        if (!to_double(v, x, why)) return fail(where_if_bad, why);
        push(f, x);
        return true;
      }
    }
    return true;
  }

  bool scalar_event(const Value& v, bool is_null) {
    if (frames_.empty()) return fail("the document", "expected an object");
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::kSkip:
        if (f.skip_array) f.index++;
        return true;
      case Frame::kValues: {
        if (is_null || v.kind == Value::kOther) {
          return fail(f.path_of_element(), expected_scalar(f.field->type));
        }
        f.field->elements++;
        const int64_t i = f.index++;
        // The path is only composed for a bad value.
        if (!put(*f.field, v, "")) {
          error_ = f.field_path() + index_text(i) + error_;
          return false;
        }
        return true;
      }
      case Frame::kInner: {
        if (is_null || v.kind == Value::kOther || f.index >= f.field->count.per) {
          if (f.index >= f.field->count.per) {
            return fail(f.path_of_element(), "expected " + std::to_string(f.field->count.per) + " values");
          }
          return fail(f.path_of_element() + index_text(f.index), expected_scalar(f.field->type));
        }
        const int64_t k = f.index++;
        if (!put(*f.field, v, "")) {
          error_ = f.path_of_element() + index_text(k) + error_;
          return false;
        }
        return true;
      }
      case Frame::kList: {
        const std::string where = f.field_path() + index_text(f.index);
        if (!is_null) return fail(where, "expected an object");
        // A null record is a record of zeros.
        f.field->elements++;
        f.index++;
        if (!start_record(f, where)) return false;
        return end_object();
      }
      case Frame::kObject:
        break;
    }
    Field* field = f.pending;
    if (field == nullptr) return true;  // an unknown field's value
    f.pending = nullptr;
    if (is_null) return true;  // left out
    const std::string where = at(f.table->path, field->name);
    std::string why;
    switch (field->shape) {
      case Shape::kBlock:
        return fail(field->name, "expected an object");
      case Shape::kMagic:
        if (v.kind != Value::kString) return fail(where, "expected a string");
        if (!read_magic(*v.s, *static_cast<char(*)[8]>(field->target), why)) return fail(where, why);
        field->given = true;
        return true;
      case Shape::kScalar:
        field->given = true;
        switch (field->type) {
          case Type::kI32:
            if (!to_int32(v, *static_cast<int32_t*>(field->target), why)) return fail(where, why);
            return true;
          case Type::kF32:
            if (!to_float(v, *static_cast<float*>(field->target), why)) return fail(where, why);
            return true;
          case Type::kF64:
            if (!to_double(v, *static_cast<double*>(field->target), why)) return fail(where, why);
            return true;
        }
        return true;
      case Shape::kValues:
      case Shape::kRecords:
        return fail(where, "expected an array");
    }
    return true;
  }

  Table& block_named(const char* name) {
    for (Table& t : blocks_) {
      if (t.path == name) return t;
    }
    return top_;  // not reached: every block is described
  }

  bool finish_model() {
    // body_flag left out is 1 when there is a body block.
    Table& bodies = block_named("body_block");
    Field* flag = block_named("step_block").find("body_flag");
    if (flag != nullptr && !flag->given && bodies.given) model_.body_flag = 1;
    std::vector<Table*> tables;
    for (Table& b : blocks_) tables.push_back(&b);
    if (!derive_counts(tables, error_)) return false;
    // The truss tables are in the file only when there are trusses.
    Field* list = block_named("truss_tables").find("tables");
    if (model_.nTruss <= 0 && list != nullptr && list->elements > 0) {
      return fail("truss_tables.tables", "truss tables are in the file only when nTruss > 0");
    }
    if (model_.body_flag == 0 && bodies.any_key) {
      return fail("body_block", "is in the file only when body_flag is not 0");
    }
    Finisher finisher(tables, error_);
    layout::describe_model(finisher, model_);
    if (!finisher.ok()) return false;
    // Blocks the file does not hold (a body block without body_flag) have no
    // fields given, and unknown names anywhere in the document are errors.
    for (size_t b = 0; b < blocks_.size(); ++b) {
      Table& t = blocks_[b];
      if (t.first_unknown_order >= 0) return fail(t.path, "unknown field \"" + t.first_unknown + "\"");
    }
    if (top_.first_unknown_order >= 0) return fail(top_.path, "unknown field \"" + top_.first_unknown + "\"");
    finished_ = true;
    return true;
  }

  Model& model_;
  std::vector<Table> blocks_;
  Table top_;
  Table record_;  // the record being read: records do not nest
  std::vector<Frame> frames_;
  int64_t order_ = 0;
  std::string error_;
  bool finished_ = false;
};

template <class Input>
int read_json(Input&& input, Model& m, std::string& error) {
  init_model(m);
  try {
    Reader reader(m);
    const bool parsed = Json::sax_parse(std::forward<Input>(input), &reader);
    if (parsed && reader.finished()) return 1;
    error = reader.error().empty() ? "the document is incomplete" : reader.error();
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::length_error&) {
    error = "out of memory";
  } catch (const Json::exception& e) {
    error = e.what();
  }
  release_model(m);
  return -1;
}

}  // namespace

int read_model_json(const std::string& text, Model& m, std::string& error) { return read_json(text, m, error); }

int read_model_json_file(std::FILE* in, Model& m, std::string& error) { return read_json(in, m, error); }

}  // namespace mkdeck::binp

// binp build's reader: JSON parsed as a stream of events straight into the
// Model's own storage, with no document tree in between.
//
// The events drive a small state machine of frames (an object of the model,
// an array of values, one element's inner array, a list of records, or a
// value under an unknown key that is skipped). What a key means comes from
// the objects bound to the run-time schema (tools/binp/json_fields.h); values
// go into the Model as they arrive; an object is finished (made whole and
// checked) when it ends: a record at its end, the blocks at the end of the
// document.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/storage.h"
#include "tools/binp/json_fields.h"
#include "tools/binp/json_model.h"
#include "tools/binp/json_values.h"

namespace mkdeck::binp {
namespace {

using Json = nlohmann::json;
using layout::Shape;
using layout::Type;

std::string at(const std::string& path, const char* key) { return path + "." + key; }
std::string index_text(int64_t i) { return "[" + std::to_string(i) + "]"; }

// Objects and arrays nest at most this deep; a model's JSON needs six levels.
constexpr size_t kMostDepth = 256;

class Reader : public nlohmann::json_sax<Json> {
 public:
  explicit Reader(Model& m) : model_(m) { bind_blocks(model_, blocks_, document_); }

  const std::string& error() const { return error_; }
  bool finished() const { return finished_; }

  // --- events
  bool null() override { return scalar_event(JsonValue{}, true); }
  bool boolean(bool) override { return scalar_event(JsonValue{}, false); }
  bool number_integer(number_integer_t v) override {
    JsonValue x;
    x.kind = JsonValue::kInteger, x.i = v;
    return scalar_event(x, false);
  }
  bool number_unsigned(number_unsigned_t v) override {
    JsonValue x;
    x.kind = JsonValue::kUnsigned, x.u = v;
    return scalar_event(x, false);
  }
  bool number_float(number_float_t v, const string_t&) override {
    JsonValue x;
    x.kind = JsonValue::kFloat, x.d = v;
    return scalar_event(x, false);
  }
  bool string(string_t& v) override {
    JsonValue x;
    x.kind = JsonValue::kString, x.s = &v;
    return scalar_event(x, false);
  }
  bool binary(binary_t&) override { return scalar_event(JsonValue{}, false); }

  bool start_object(std::size_t) override { return container_event(true); }
  bool start_array(std::size_t) override { return container_event(false); }

  bool key(string_t& name) override {
    Frame& f = frames_.back();
    if (f.kind == Frame::kSkip) {
      if (!f.keys.insert(name).second) return duplicate(skip_path(frames_.size() - 1), name);
      f.pending_key = shown_key(name);
      return true;
    }
    JsonObject& t = *f.object;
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
    if (f.object == &record_) return finish_record(record_, error_);
    if (f.object == &document_) return finish_document();
    return true;
  }

  bool end_array() override {
    Frame& f = frames_.back();
    if (f.kind == Frame::kInner && f.index != f.field->per()) {
      return fail(f.path_of_element(), "expected " + std::to_string(f.field->per()) + " values");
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
    JsonObject* object = nullptr;  // kObject: the object; kValues, kInner, kList: the field's object
    JsonSlot* field = nullptr;     // kValues, kInner, kList
    JsonSlot* pending = nullptr;   // kObject: the field whose value comes next (nullptr: an unknown one)
    std::string pending_key;       // kObject, kSkip: the key of the value that comes next, as shown
    int64_t index = 0;             // kValues, kList: elements so far; kInner: values so far
    int64_t outer = 0;             // kInner: the element it is
    // kSkip: its place after the container it is in (".key" or "[3]"), or
    // its whole place for the outermost skipped value; a skipped value's
    // whole place is put together only for a message.
    std::string path;
    std::unordered_set<std::string> keys;  // kSkip objects: the keys seen
    bool skip_array = false;

    std::string field_path() const { return at(object->path, field->name()); }
    std::string path_of_element() const { return field_path() + index_text(kind == kInner ? outer : index); }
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
      top.object = &document_;
      document_.given = true;
      frames_.push_back(std::move(top));
      return true;
    }
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::kSkip:
        skip(skip_child(f), !object);
        return true;
      case Frame::kInner:
        return fail(f.path_of_element() + index_text(f.index), expected_scalar(f.field->entry->info->type));
      case Frame::kValues: {
        if (object || f.field->per() <= 1) return fail(f.path_of_element(), expected_scalar(f.field->entry->info->type));
        if (f.index == 0) f.field->nested = true;
        f.field->elements++;
        Frame inner;
        inner.kind = Frame::kInner;
        inner.object = f.object;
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
    JsonSlot* field = f.pending;
    if (field == nullptr) {  // an unknown field: its value is skipped
      skip(at(f.object->path, f.pending_key.c_str()), !object);
      return true;
    }
    f.pending = nullptr;
    if (field->entry == nullptr) {  // a block of the document
      if (!object) return fail(field->name(), "expected an object");
      JsonObject& block = blocks_[field->block];
      block.given = true;
      field->given = true;
      Frame b;
      b.kind = Frame::kObject;
      b.object = &block;
      frames_.push_back(std::move(b));
      return true;
    }
    const std::string where = at(f.object->path, field->name());
    const Shape shape = field->entry->info->shape;
    if (shape == Shape::kMagic) return fail(where, "expected a string");
    if (shape == Shape::kScalar || shape == Shape::kCount) return fail(where, expected_scalar(field->entry->info->type));
    if (object) return fail(where, "expected an array");
    field->given = true;
    Frame a;
    a.kind = field->is_values() ? Frame::kValues : Frame::kList;
    a.object = f.object;
    a.field = field;
    if (field->is_values()) prepare_values(blocks_, *f.object, *field);
    frames_.push_back(std::move(a));
    return true;
  }

  bool start_record(Frame& list, const std::string& where) {
    record_ = bind_new_record(*list.field, where);
    Frame r;
    r.kind = Frame::kObject;
    r.object = &record_;
    frames_.push_back(std::move(r));
    return true;
  }

  template <class T>
  static void push(JsonSlot& f, T v) {
    if (f.entry->info->shape != Shape::kArray) {
      std::vector<T>& values = f.temp_values<T>();
      if (values.size() < static_cast<size_t>(f.entry->info->slots)) values.push_back(v);  // more are counted, not kept
    } else {
      static_cast<std::vector<T>*>(f.vec)->push_back(v);
    }
    ++f.values;
  }

  // One value into an array field; the caller names the place on failure.
  bool put(JsonSlot& f, const JsonValue& v) {
    std::string why;
    switch (f.entry->info->type) {
      case Type::kInt32: {
        int32_t x = 0;
        if (!to_int32(v, x, why)) return fail("", why);
        push(f, x);
        return true;
      }
      case Type::kReal32: {
        float x = 0;
        if (!to_float(v, x, why)) return fail("", why);
        push(f, x);
        return true;
      }
      case Type::kReal64: {
        double x = 0;
        if (!to_double(v, x, why)) return fail("", why);
        push(f, x);
        return true;
      }
      default:
        return true;
    }
  }

  bool scalar_event(const JsonValue& v, bool is_null) {
    if (frames_.empty()) return fail("the document", "expected an object");
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::kSkip:
        if (f.skip_array) f.index++;
        return true;
      case Frame::kValues: {
        if (is_null || v.kind == JsonValue::kOther) {
          return fail(f.path_of_element(), expected_scalar(f.field->entry->info->type));
        }
        f.field->elements++;
        const int64_t i = f.index++;
        // The path is only composed for a bad value.
        if (!put(*f.field, v)) {
          error_ = f.field_path() + index_text(i) + error_;
          return false;
        }
        return true;
      }
      case Frame::kInner: {
        if (is_null || v.kind == JsonValue::kOther || f.index >= f.field->per()) {
          if (f.index >= f.field->per()) {
            return fail(f.path_of_element(), "expected " + std::to_string(f.field->per()) + " values");
          }
          return fail(f.path_of_element() + index_text(f.index), expected_scalar(f.field->entry->info->type));
        }
        const int64_t k = f.index++;
        if (!put(*f.field, v)) {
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
    JsonSlot* field = f.pending;
    if (field == nullptr) return true;  // an unknown field's value
    f.pending = nullptr;
    if (is_null) return true;  // left out
    if (field->entry == nullptr) return fail(field->name(), "expected an object");
    const std::string where = at(f.object->path, field->name());
    std::string why;
    const layout::Info& info = *field->entry->info;
    switch (info.shape) {
      case Shape::kMagic:
        if (v.kind != JsonValue::kString) return fail(where, "expected a string");
        if (!read_magic(*v.s, *static_cast<char(*)[8]>(field->target), why)) return fail(where, why);
        field->given = true;
        return true;
      case Shape::kScalar:
      case Shape::kCount:
        field->given = true;
        switch (info.type) {
          case Type::kInt32:
            if (!to_int32(v, *static_cast<int32_t*>(field->target), why)) return fail(where, why);
            return true;
          case Type::kReal32:
            if (!to_float(v, *static_cast<float*>(field->target), why)) return fail(where, why);
            return true;
          case Type::kReal64:
            if (!to_double(v, *static_cast<double*>(field->target), why)) return fail(where, why);
            return true;
          default:
            return true;
        }
      default:
        return fail(where, "expected an array");
    }
  }

  bool finish_document() {
    if (!finish_blocks(model_, blocks_, document_, error_)) return false;
    finished_ = true;
    return true;
  }

  Model& model_;
  std::vector<JsonObject> blocks_;
  JsonObject document_;
  JsonObject record_;  // the record being read: records do not nest
  std::vector<Frame> frames_;
  int64_t order_ = 0;
  std::string error_;
  bool finished_ = false;
};

template <class Input>
int read_json(Input&& input, Model& m, std::string& error) {
  init_model(m);
  const int result = with_storage(
      [&] {
        try {
          Reader reader(m);
          const bool parsed = Json::sax_parse(std::forward<Input>(input), &reader);
          if (parsed && reader.finished()) return 1;
          error = reader.error().empty() ? "the document is incomplete" : reader.error();
        } catch (const Json::exception& e) {  // the parser's own report of a document it cannot read
          error = e.what();
        }
        return -1;
      },
      [&] { error = "out of memory"; });
  if (result != 1) release_model(m);
  return result;
}

}  // namespace

int read_model_json(const std::string& text, Model& m, std::string& error) { return read_json(text, m, error); }

int read_model_json_file(std::FILE* in, Model& m, std::string& error) { return read_json(in, m, error); }

}  // namespace mkdeck::binp

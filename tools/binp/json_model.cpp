#include "tools/binp/json_model.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "model/layout.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

// ---------------------------------------------------------------------------
// Writing

// The text of one value, put at `at` (room for 64 characters); returns its end.
char* put_value(char* at, int32_t v) { return std::to_chars(at, at + 16, v).ptr; }
char* put_value(char* at, float v) { return put_json_real(at, v); }
char* put_value(char* at, double v) { return put_json_real(at, v); }

// Writes JSON as it goes, through a buffer of its own: objects one member a
// line, arrays of scalars on one line, arrays of per-element groups one group
// a line.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) { buffer_.reserve(kChunk + 4096); }
  ~JsonWriter() { flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin(const char* key, char open) {
    next(key);
    buffer_ += open;
    first_.push_back(true);
  }

  void end(char close) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    buffer_ += close;
    spill();
  }

  void raw(const char* key, std::string_view text) {
    next(key);
    buffer_ += text;
    spill();
  }

  template <class T>
  void value(const char* key, T v) {
    char text[64];
    raw(key, std::string_view(text, static_cast<size_t>(put_value(text, v) - text)));
  }

  // The first n values of an Array (or of a plain array); `per` > 1 groups
  // them into one inner array per element.
  template <class It>
  void values(const char* key, It v, size_t n, size_t per) {
    if (per <= 1 || n == 0) {
      next(key);
      line(v, n);
      spill();
      return;
    }
    begin(key, '[');
    for (size_t i = 0; i + per <= n; i += per) {
      next(nullptr);
      line(v + static_cast<std::ptrdiff_t>(i), per);
      spill();
    }
    end(']');
  }

  void flush() {
    if (!buffer_.empty()) out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;

  template <class It>
  void line(It v, size_t n) {
    buffer_ += '[';
    char text[64];
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) buffer_ += ", ";
      buffer_.append(text, static_cast<size_t>(put_value(text, v[static_cast<std::ptrdiff_t>(i)]) - text));
      if (buffer_.size() >= kChunk) flush();
    }
    buffer_ += ']';
  }

  void spill() {
    if (buffer_.size() >= kChunk) flush();
  }

  void newline() {
    buffer_ += '\n';
    buffer_.append(2 * first_.size(), ' ');
  }

  void next(const char* key) {
    if (!first_.empty()) {
      if (!first_.back()) buffer_ += ',';
      first_.back() = false;
      newline();
    }
    if (key != nullptr) {
      buffer_ += '"';
      buffer_ += key;
      buffer_ += "\": ";
    }
  }

  std::ostream& out_;
  std::string buffer_;
  std::vector<bool> first_;
};

// Eight bytes as a string of code points U+0000 to U+00FF.
std::string magic_text(const char (&magic)[8]) {
  std::string utf8;
  for (char c : magic) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      utf8 += static_cast<char>(b);
    } else {
      utf8 += static_cast<char>(0xc0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  return nlohmann::json(utf8).dump();
}

// Writes the fields the file holds, walking the file layout: one object per
// block, the fields in file order, records as arrays of objects.
class JsonDump {
 public:
  explicit JsonDump(JsonWriter& w) : w_(w) {}

  template <class F>
  void block(const layout::BlockInfo& b, const layout::Condition& c, F&& body) {
    if (!c.holds()) {
      w_.raw(b.name, "null");
      return;
    }
    w_.begin(b.name, '{');
    body();
    w_.end('}');
  }
  template <class F>
  void when(const layout::Condition& c, F&& body) {
    if (c.holds()) body();
  }
  void magic(const layout::Info& f, const char (&magic)[8]) { w_.raw(f.name, magic_text(magic)); }
  template <class T>
  void scalar(const layout::Info& f, const T& value) {
    w_.value(f.name, value);
  }
  void scalar(const layout::Info& f, const int32_t& value, layout::Limit) { w_.value(f.name, value); }
  void count(const layout::Info& f, const int32_t& value) { w_.value(f.name, value); }
  template <class T, size_t N>
  void fixed(const layout::Info& f, const T (&values)[N]) {
    w_.values(f.name, &values[0], N, 1);
  }
  template <class T, size_t N>
  void slots(const layout::Info& f, const T (&values)[N], layout::Count count) {
    w_.values(f.name, &values[0], static_cast<size_t>(std::min<int64_t>(count.values(), N)), 1);
  }
  template <class T>
  void array(const layout::Info& f, const Array<T>& values, layout::Count count) {
    const size_t n = std::min(values.size(), static_cast<size_t>(std::max<int64_t>(count.values(), 0)));
    w_.values(f.name, values.begin(), n, static_cast<size_t>(count.per));
  }
  template <class R>
  void records(layout::ConstRecords<R> list) {
    w_.begin(list.name, '[');
    for (const R& record : list.list) {
      w_.begin(nullptr, '{');
      layout::describe(*this, record);
      w_.end('}');
    }
    w_.end(']');
  }

 private:
  JsonWriter& w_;
};

}  // namespace

void write_model_json(const Model& m, std::ostream& out) {
  JsonWriter w(out);
  JsonDump dump(w);
  w.begin(nullptr, '{');
  layout::describe_model(dump, m);
  w.end('}');
  w.raw(nullptr, "\n");
  w.flush();
}

}  // namespace mkdeck::binp

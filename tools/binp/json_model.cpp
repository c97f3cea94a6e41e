#include "tools/binp/json_model.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <vector>

#include "model/layout.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

// ---------------------------------------------------------------------------
// Writing

std::string text_of(int32_t v) { return std::to_string(v); }
std::string text_of(float v) { return json_real(v); }
std::string text_of(double v) { return json_real(v); }

// Writes JSON as it goes: objects one member a line, arrays of scalars on one
// line, arrays of per-element groups one group a line.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  void begin(const char* key, char open) {
    next(key);
    out_ << open;
    first_.push_back(true);
  }

  void end(char close) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out_ << close;
  }

  void raw(const char* key, const std::string& text) {
    next(key);
    out_ << text;
  }

  template <class T>
  void value(const char* key, T v) {
    raw(key, text_of(v));
  }

  // n values; `per` > 1 groups them into one inner array per element.
  template <class T>
  void values(const char* key, const T* v, size_t n, size_t per) {
    if (per <= 1 || n == 0) {
      raw(key, line(v, n));
      return;
    }
    begin(key, '[');
    for (size_t i = 0; i + per <= n; i += per) raw(nullptr, line(v + i, per));
    end(']');
  }

  // The first n values of an Array.
  template <class T>
  void values(const char* key, const Array<T>& v, size_t n, size_t per) {
    if (per <= 1 || n == 0) {
      raw(key, line(v.begin(), n));
      return;
    }
    begin(key, '[');
    for (size_t i = 0; i + per <= n; i += per) raw(nullptr, line(v.begin() + static_cast<std::ptrdiff_t>(i), per));
    end(']');
  }

 private:
  template <class It>
  static std::string line(It v, size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) text += ", ";
      text += text_of(v[i]);
    }
    return text + "]";
  }

  void newline() { out_ << '\n' << std::string(2 * first_.size(), ' '); }

  void next(const char* key) {
    if (!first_.empty()) {
      if (!first_.back()) out_ << ',';
      first_.back() = false;
      newline();
    }
    if (key != nullptr) out_ << '"' << key << "\": ";
  }

  std::ostream& out_;
  std::vector<bool> first_;
};

size_t present(int32_t count) { return count > 0 ? static_cast<size_t>(count) : 0; }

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
  void block(const char* name, bool present, F&& body) {
    if (!present) {
      w_.raw(name, "null");
      return;
    }
    w_.begin(name, '{');
    body();
    w_.end('}');
  }
  template <class F>
  void when(bool condition, F&& body) {
    if (condition) body();
  }
  void magic(const char* name, const char (&magic)[8]) { w_.raw(name, magic_text(magic)); }
  template <class T>
  void scalar(const char* name, const T& value) {
    w_.value(name, value);
  }
  void scalar(const char* name, const int32_t& value, layout::Limit) { w_.value(name, value); }
  void count(const char* name, const int32_t& value) { w_.value(name, value); }
  template <class T, size_t N>
  void fixed(const char* name, const T (&values)[N]) {
    w_.values(name, values, N, 1);
  }
  template <class T, size_t N>
  void slots(const char* name, const T (&values)[N], layout::Count count) {
    w_.values(name, values, static_cast<size_t>(std::min<int64_t>(count.values(), N)), 1);
  }
  template <class T>
  void array(const char* name, const Array<T>& values, layout::Count count) {
    const size_t n = std::min(values.size(), static_cast<size_t>(std::max<int64_t>(count.values(), 0)));
    w_.values(name, values, n, static_cast<size_t>(count.per));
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

// ---------------------------------------------------------------------------
// Reading

using Json = nlohmann::json;

// The first problem of a JSON model; thrown inside this file only.
struct BuildError {
  std::string message;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw BuildError{where + ": " + what};
}

// An object of the input with its place in the document. Every member that is
// read is marked; finish() rejects the rest, so a misspelt field name is an
// error, not a silent zero. An absent object (null) has no members.
class Obj {
 public:
  Obj(const Json* json, std::string path) : json_(json), path_(std::move(path)) {
    if (json_ != nullptr && json_->is_null()) json_ = nullptr;
    if (json_ != nullptr && !json_->is_object()) fail(path_, "expected an object");
  }

  const std::string& path() const { return path_; }
  std::string at(const char* key) const { return path_ + "." + key; }

  // The member, or nullptr when it is absent (or null).
  const Json* get(const char* key) {
    if (json_ == nullptr) return nullptr;
    used_.insert(key);
    const auto it = json_->find(key);
    if (it == json_->end() || it->is_null()) return nullptr;
    return &*it;
  }

  void finish() const {
    if (json_ == nullptr) return;
    for (const auto& item : json_->items()) {
      if (used_.count(item.key()) == 0) fail(path_, "unknown field \"" + item.key() + "\"");
    }
  }

 private:
  const Json* json_;
  std::string path_;
  std::set<std::string> used_;
};

int32_t to_int32(const Json& j, const std::string& where) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) fail(where, "does not fit an int32");
    return static_cast<int32_t>(v);
  }
  if (j.is_number_integer()) {
    const auto v = j.get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      fail(where, "does not fit an int32");
    }
    return static_cast<int32_t>(v);
  }
  fail(where, "expected an integer");
}

template <class T>
T to_value(const Json& j, const std::string& where);

template <>
int32_t to_value<int32_t>(const Json& j, const std::string& where) {
  return to_int32(j, where);
}

template <>
double to_value<double>(const Json& j, const std::string& where) {
  double v = 0.0;
  if (j.is_string()) {
    if (!special_real(j.get<std::string>(), v)) {
      fail(where, "expected a number, \"NaN\", \"NaN(0x...)\" with 16 hex digits, \"Infinity\" or \"-Infinity\"");
    }
    return v;
  }
  if (!j.is_number()) fail(where, "expected a number");
  return j.get<double>();
}

template <>
float to_value<float>(const Json& j, const std::string& where) {
  float v = 0.0f;
  if (j.is_string()) {
    if (!special_real(j.get<std::string>(), v)) {
      fail(where, "expected a number, \"NaN\", \"NaN(0x...)\" with 8 hex digits, \"Infinity\" or \"-Infinity\"");
    }
    return v;
  }
  if (!j.is_number()) fail(where, "expected a number");
  if (!to_real32(j.get<double>(), v)) fail(where, "is outside the real32 range");
  return v;
}

template <class T>
T scalar(Obj& o, const char* key, T fallback = T{}) {
  const Json* j = o.get(key);
  return j == nullptr ? fallback : to_value<T>(*j, o.at(key));
}

std::string index_text(size_t i) { return "[" + std::to_string(i) + "]"; }

// The number of elements of an array member (`per` values each, as inner
// arrays or flat), or -1 when it is absent.
int64_t rows_of(Obj& o, const char* key, size_t per) {
  const Json* j = o.get(key);
  if (j == nullptr) return -1;
  if (!j->is_array()) fail(o.at(key), "expected an array");
  if (per > 1 && !j->empty() && !(*j)[0].is_array()) {
    if (j->size() % per != 0) {
      fail(o.at(key), "holds " + std::to_string(j->size()) + " values, not a multiple of " + std::to_string(per));
    }
    return static_cast<int64_t>(j->size() / per);
  }
  return static_cast<int64_t>(j->size());
}

// A count: as given, or else the number of elements of the array it counts
// (0 when that is absent too).
int32_t count_of(Obj& o, const char* key, Obj& array_obj, const char* array, size_t per) {
  const Json* j = o.get(key);
  if (j != nullptr) return to_int32(*j, o.at(key));
  const int64_t rows = rows_of(array_obj, array, per);
  if (rows > std::numeric_limits<int32_t>::max()) fail(array_obj.at(array), "has too many elements");
  return rows < 0 ? 0 : static_cast<int32_t>(rows);
}

// An array of `rows` elements of `per` values each (inner arrays or flat); an
// absent one is zeros. `asks` names the count in the message on a mismatch
// ("nSolid 3 asks for").
template <class T>
std::vector<T> array_of(Obj& o, const char* key, int64_t rows, size_t per, const std::string& asks) {
  if (rows < 0) rows = 0;
  const size_t want = static_cast<size_t>(rows) * per;
  const Json* j = o.get(key);
  if (j == nullptr) return std::vector<T>(want);
  const std::string where = o.at(key);
  if (!j->is_array()) fail(where, "expected an array");
  std::vector<T> out;
  out.reserve(want);
  for (size_t i = 0; i < j->size(); ++i) {
    const Json& e = (*j)[i];
    if (per > 1 && e.is_array()) {
      if (e.size() != per) fail(where + index_text(i), "expected " + std::to_string(per) + " values");
      for (size_t k = 0; k < per; ++k) out.push_back(to_value<T>(e[k], where + index_text(i) + index_text(k)));
    } else {
      out.push_back(to_value<T>(e, where + index_text(i)));
    }
  }
  if (out.size() != want) {
    fail(where, "holds " + std::to_string(out.size()) + " values, " + asks + " " + std::to_string(want));
  }
  return out;
}

template <class T, size_t N>
void fixed_array(Obj& o, const char* key, T (&out)[N]) {
  const std::vector<T> v = array_of<T>(o, key, N, 1, "the field takes");
  std::copy(v.begin(), v.end(), out);
}

// "nSolid 3 asks for", the reason in a size mismatch.
std::string count_text(const char* name, int32_t count) {
  return std::string(name) + " " + std::to_string(count) + " asks for";
}

// A list member: an array of objects, `count` of them (none when negative).
const Json* list_of(Obj& o, const char* key, int32_t count, const char* count_name) {
  const Json* j = o.get(key);
  const size_t want = present(count);
  const size_t have = j == nullptr ? 0 : (j->is_array() ? j->size() : SIZE_MAX);
  if (have == SIZE_MAX) fail(o.at(key), "expected an array");
  if (have != want) {
    fail(o.at(key), "holds " + std::to_string(have) + " records, " + count_text(count_name, count) + " " +
                        std::to_string(want));
  }
  return j;
}

// Code points U+0000 to U+00FF, one byte each, at most 8.
void read_magic(Obj& h, char (&magic)[8]) {
  std::fill(std::begin(magic), std::end(magic), '\0');
  const Json* j = h.get("magic");
  if (j == nullptr) {
    std::copy_n("EXE100", 6, magic);
    return;
  }
  if (!j->is_string()) fail(h.at("magic"), "expected a string");
  const std::string s = j->get<std::string>();
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned value = c;
    if (c >= 0x80) {
      if ((c != 0xc2 && c != 0xc3) || i + 1 >= s.size()) fail(h.at("magic"), "holds a character above U+00FF");
      value = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3fu);
    }
    if (n == 8) fail(h.at("magic"), "is longer than 8 characters");
    magic[n++] = static_cast<char>(value);
  }
}

void read_header_and_elements(Obj& top, Model& m) {
  Obj h(top.get("header"), "header");
  Obj e(top.get("element_block"), "element_block");
  read_magic(h, m.magic);
  m.solver_type = scalar<int32_t>(h, "solver_type");
  m.nNodes = count_of(h, "nNodes", e, "node_xyz", 3);
  m.nSolid = count_of(h, "nSolid", e, "solid_nodes", 4);
  m.nRubb = scalar<int32_t>(h, "nRubb");
  m.nShell = count_of(h, "nShell", e, "shell_nodes", 3);
  m.nGap = count_of(h, "nGap", e, "gap_nodes", 2);
  m.nGap6 = count_of(h, "nGap6", e, "gap6_nodes", 6);
  m.nTruss = count_of(h, "nTruss", e, "truss_nodes", 2);
  h.finish();

  const std::string nodes = count_text("nNodes", m.nNodes), solids = count_text("nSolid", m.nSolid),
                    shells = count_text("nShell", m.nShell), gaps = count_text("nGap", m.nGap),
                    gaps6 = count_text("nGap6", m.nGap6), trusses = count_text("nTruss", m.nTruss);
  const int64_t nSolid = m.nSolid;
  const int64_t nShell = present(m.nShell), nGap = present(m.nGap), nGap6 = present(m.nGap6),
                nTruss = present(m.nTruss);
  m.node_xyz = array_of<float>(e, "node_xyz", m.nNodes, 3, nodes);
  m.solid_code1 = array_of<int32_t>(e, "solid_code1", nSolid, 1, solids);
  m.solid_code2 = array_of<int32_t>(e, "solid_code2", nSolid, 1, solids);
  m.solid_nodes = array_of<int32_t>(e, "solid_nodes", nSolid, 4, solids);
  m.shell_code1 = array_of<int32_t>(e, "shell_code1", nShell, 1, shells);
  m.shell_code2 = array_of<int32_t>(e, "shell_code2", nShell, 1, shells);
  m.shell_nodes = array_of<int32_t>(e, "shell_nodes", nShell, 3, shells);
  m.shell_param = array_of<float>(e, "shell_param", nShell, 1, shells);
  m.gap_nodes = array_of<int32_t>(e, "gap_nodes", nGap, 2, gaps);
  m.gap_param = array_of<float>(e, "gap_param", nGap, 1, gaps);
  m.gap_vec = array_of<float>(e, "gap_vec", nGap, 3, gaps);
  m.gap6_nodes = array_of<int32_t>(e, "gap6_nodes", nGap6, 6, gaps6);
  m.gap6_word1 = array_of<int32_t>(e, "gap6_word1", nGap6, 1, gaps6);
  m.gap6_word2 = array_of<int32_t>(e, "gap6_word2", nGap6, 1, gaps6);
  m.truss_code = array_of<int32_t>(e, "truss_code", nTruss, 1, trusses);
  m.truss_nodes = array_of<int32_t>(e, "truss_nodes", nTruss, 2, trusses);
  e.finish();
}

void read_control_block(Obj& top, Model& m) {
  Obj c(top.get("control_block"), "control_block");
  m.cntrl_i2 = scalar<int32_t>(c, "cntrl_i2");
  fixed_array(c, "cntrl_digits", m.cntrl_digits);
  m.cntrl_i3 = scalar<int32_t>(c, "cntrl_i3");
  m.cntrl_e = scalar<double>(c, "cntrl_e");
  m.cntlp_i1 = scalar<int32_t>(c, "cntlp_i1");
  m.cntlp_i2 = scalar<int32_t>(c, "cntlp_i2");
  m.prplt_d2 = scalar<int32_t>(c, "prplt_d2");
  m.prplt_i = scalar<int32_t>(c, "prplt_i");
  m.prplt_r = scalar<double>(c, "prplt_r");
  m.cntrl_i10 = scalar<int32_t>(c, "cntrl_i10");
  m.cntrl_d1 = scalar<int32_t>(c, "cntrl_d1");
  m.cntrl_i8 = scalar<int32_t>(c, "cntrl_i8");
  m.cntr3_i7 = scalar<int32_t>(c, "cntr3_i7");
  m.cntr3_i8 = scalar<int32_t>(c, "cntr3_i8");
  m.cntrl_d2 = scalar<int32_t>(c, "cntrl_d2");
  m.cntrl_fa = scalar<int32_t>(c, "cntrl_fa");
  m.cntrl_fb = scalar<double>(c, "cntrl_fb");
  m.cntrl_e3 = scalar<float>(c, "cntrl_e3");
  m.cntrl_fc = scalar<float>(c, "cntrl_fc");
  m.cntr2_r = scalar<float>(c, "cntr2_r");
  m.cntr2_i1 = scalar<int32_t>(c, "cntr2_i1");
  m.cntr2_i2 = scalar<int32_t>(c, "cntr2_i2");
  m.cntr2_i3 = scalar<int32_t>(c, "cntr2_i3");
  m.cntr2_i4 = scalar<int32_t>(c, "cntr2_i4");
  m.cntr2_i5 = scalar<int32_t>(c, "cntr2_i5");
  fixed_array(c, "cntr3_values", m.cntr3_values);
  m.prplt_d1 = scalar<int32_t>(c, "prplt_d1");
  fixed_array(c, "prpl2_digits", m.prpl2_digits);
  m.prpl2_i = scalar<int32_t>(c, "prpl2_i");
  m.restart_flag = scalar<int32_t>(c, "restart_flag");
  c.finish();
}

void read_property_block(Obj& top, Model& m) {
  Obj p(top.get("property_block"), "property_block");
  const std::string solids = count_text("nSolid", m.nSolid), shells = count_text("nShell", m.nShell),
                    gaps = count_text("nGap", m.nGap);
  const int64_t nSolid = m.nSolid, nShell = present(m.nShell), nGap = present(m.nGap);
  m.solid_prop01 = array_of<float>(p, "solid_prop01", nSolid, 1, solids);
  m.solid_prop02 = array_of<float>(p, "solid_prop02", nSolid, 1, solids);
  m.solid_prop03 = array_of<float>(p, "solid_prop03", nSolid, 1, solids);
  m.solid_prop04 = array_of<float>(p, "solid_prop04", nSolid, 1, solids);
  m.solid_prop05 = array_of<float>(p, "solid_prop05", nSolid, 1, solids);
  m.solid_prop06 = array_of<float>(p, "solid_prop06", nSolid, 1, solids);
  m.solid_prop07 = array_of<int32_t>(p, "solid_prop07", nSolid, 1, solids);
  m.solid_prop08 = array_of<float>(p, "solid_prop08", nSolid, 1, solids);
  m.solid_prop09 = array_of<float>(p, "solid_prop09", nSolid, 1, solids);
  m.solid_prop10 = array_of<float>(p, "solid_prop10", nSolid, 1, solids);
  m.solid_prop11 = array_of<float>(p, "solid_prop11", nSolid, 1, solids);
  m.solid_prop12 = array_of<float>(p, "solid_prop12", nSolid, 1, solids);
  m.shell_prop01 = array_of<float>(p, "shell_prop01", nShell, 1, shells);
  m.shell_prop02 = array_of<float>(p, "shell_prop02", nShell, 1, shells);
  m.shell_prop03 = array_of<float>(p, "shell_prop03", nShell, 1, shells);
  m.shell_prop04 = array_of<float>(p, "shell_prop04", nShell, 1, shells);
  m.shell_prop05 = array_of<float>(p, "shell_prop05", nShell, 1, shells);
  m.shell_prop06 = array_of<float>(p, "shell_prop06", nShell, 1, shells);
  m.shell_prop07 = array_of<int32_t>(p, "shell_prop07", nShell, 1, shells);
  m.shell_prop08 = array_of<float>(p, "shell_prop08", nShell, 1, shells);
  m.shell_prop09 = array_of<float>(p, "shell_prop09", nShell, 1, shells);
  m.shell_prop10 = array_of<float>(p, "shell_prop10", nShell, 1, shells);
  m.shell_prop11 = array_of<float>(p, "shell_prop11", nShell, 1, shells);
  m.shell_prop12 = array_of<float>(p, "shell_prop12", nShell, 1, shells);
  m.gap_props = array_of<float>(p, "gap_props", nGap, 3, gaps);
  m.gap_prop4 = array_of<float>(p, "gap_prop4", nGap, 1, gaps);

  Obj t(top.get("truss_tables"), "truss_tables");
  m.nTrussTable = count_of(p, "nTrussTable", t, "tables", 1);
  p.finish();

  // The tables are in the file only when there are trusses; the Model then
  // holds one entry per table.
  if (m.nTruss <= 0 && rows_of(t, "tables", 1) > 0) {
    fail(t.at("tables"), "truss tables are in the file only when nTruss > 0");
  }
  const int32_t tables = m.nTruss > 0 ? m.nTrussTable : 0;
  const Json* list = list_of(t, "tables", tables, "nTrussTable");
  std::vector<TrussTable>& records = m.truss_tables.edit();
  records.resize(present(tables));
  for (size_t i = 0; i < present(tables); ++i) {
    Obj table(&(*list)[i], t.at("tables") + index_text(i));
    TrussTable& r = records[i];
    r.nPoint = count_of(table, "nPoint", table, "table_points", 2);
    r.table_points = array_of<double>(table, "table_points", r.nPoint, 2, count_text("nPoint", r.nPoint));
    table.finish();
  }
  t.finish();
}

void read_load_step(Obj& s, LoadStep& step) {
  step.kind = scalar<int32_t>(s, "kind");
  step.nPoint = count_of(s, "nPoint", s, "point_a", 1);
  const std::string points = count_text("nPoint", step.nPoint);
  step.point_a = array_of<double>(s, "point_a", step.nPoint, 1, points);
  step.point_b = array_of<double>(s, "point_b", step.nPoint, 1, points);
  step.nItem = count_of(s, "nItem", s, "item_node", 1);
  const std::string items = count_text("nItem", step.nItem);
  if (step.kind == 3) fixed_array(s, "dir", step.dir);
  step.item_node = array_of<int32_t>(s, "item_node", step.nItem, 1, items);
  const int64_t n = step.nItem;
  if (step.kind == 2) {
    // The one pressure value, whatever nItem is.
    step.item_val1 = array_of<float>(s, "item_val1", 1, 1, "a pressure step takes");
    return;
  }
  step.item_val1 = array_of<float>(s, "item_val1", n, 1, items);
  if (step.kind == 3) return;
  step.item_val2 = array_of<float>(s, "item_val2", n, 1, items);
  step.item_val3 = array_of<float>(s, "item_val3", n, 1, items);
  step.item_val4 = array_of<float>(s, "item_val4", n, 1, items);
  step.item_val5 = array_of<float>(s, "item_val5", n, 1, items);
  step.item_val6 = array_of<float>(s, "item_val6", n, 1, items);
}

void read_step_block(Obj& top, Model& m) {
  Obj s(top.get("step_block"), "step_block");
  m.reserved_real = scalar<double>(s, "reserved_real");
  m.nKukan = count_of(s, "nKukan", s, "kukan_value", 1);
  const int64_t pairs = std::min<int64_t>(present(m.nKukan), kKukanSlots);
  const std::string kukan = count_text("nKukan", m.nKukan);
  const std::vector<double> values = array_of<double>(s, "kukan_value", pairs, 1, kukan);
  const std::vector<int32_t> steps = array_of<int32_t>(s, "kukan_step", pairs, 1, kukan);
  std::copy(values.begin(), values.end(), m.kukan_value);
  std::copy(steps.begin(), steps.end(), m.kukan_step);

  m.nLoadStep = count_of(s, "nLoadStep", s, "load_steps", 1);
  const Json* list = list_of(s, "load_steps", m.nLoadStep, "nLoadStep");
  std::vector<LoadStep>& step_list = m.load_steps.edit();
  step_list.resize(present(m.nLoadStep));
  for (size_t i = 0; i < step_list.size(); ++i) {
    Obj step(&(*list)[i], s.at("load_steps") + index_text(i));
    read_load_step(step, step_list[i]);
    step.finish();
  }

  m.nLink = count_of(s, "nLink", s, "links", 1);
  list = list_of(s, "links", m.nLink, "nLink");
  std::vector<Link>& links = m.links.edit();
  links.resize(present(m.nLink));
  for (size_t i = 0; i < links.size(); ++i) {
    Obj l(&(*list)[i], s.at("links") + index_text(i));
    Link& link = links[i];
    link.nNode = count_of(l, "nNode", l, "link_nodes", 1);
    link.link_nodes = array_of<int32_t>(l, "link_nodes", link.nNode, 1, count_text("nNode", link.nNode));
    fixed_array(l, "dof", link.dof);
    l.finish();
  }

  m.nGroup = count_of(s, "nGroup", s, "groups", 1);
  list = list_of(s, "groups", m.nGroup, "nGroup");
  std::vector<ElementGroup>& groups = m.groups.edit();
  groups.resize(present(m.nGroup));
  for (size_t i = 0; i < groups.size(); ++i) {
    Obj o(&(*list)[i], s.at("groups") + index_text(i));
    ElementGroup& g = groups[i];
    g.tag = scalar<int32_t>(o, "tag");
    g.nGroupSolid = count_of(o, "nGroupSolid", o, "group_solids", 1);
    g.nGroupShell = count_of(o, "nGroupShell", o, "group_shells", 1);
    fixed_array(o, "vel", g.vel);
    g.group_solids = array_of<int32_t>(o, "group_solids", present(g.nGroupSolid), 1,
                                       count_text("nGroupSolid", g.nGroupSolid));
    g.group_shells = array_of<int32_t>(o, "group_shells", present(g.nGroupShell), 1,
                                       count_text("nGroupShell", g.nGroupShell));
    o.finish();
  }

  const Json* body_block = top.get("body_block");
  const Json* flag = s.get("body_flag");
  m.body_flag = flag != nullptr ? to_int32(*flag, s.at("body_flag")) : (body_block != nullptr ? 1 : 0);
  s.finish();
}

void read_body_block(Obj& top, Model& m) {
  const Json* block = top.get("body_block");
  if (m.body_flag == 0) {
    if (block != nullptr && !(block->is_object() && block->empty())) {
      fail("body_block", "is in the file only when body_flag is not 0");
    }
    return;
  }
  Obj b(block, "body_block");
  m.nNodePair = count_of(b, "nNodePair", b, "node_pairs", 2);
  m.node_pairs = array_of<int32_t>(b, "node_pairs", present(m.nNodePair), 2, count_text("nNodePair", m.nNodePair));
  m.nBody = count_of(b, "nBody", b, "bodies", 1);
  const Json* list = list_of(b, "bodies", m.nBody, "nBody");
  std::vector<Body>& bodies = m.bodies.edit();
  bodies.resize(present(m.nBody));
  for (size_t i = 0; i < bodies.size(); ++i) {
    Obj o(&(*list)[i], b.at("bodies") + index_text(i));
    Body& body = bodies[i];
    body.body_id = scalar<int32_t>(o, "body_id");
    body.body_nface = count_of(o, "body_nface", o, "body_faces", 3);
    body.body_faces = array_of<int32_t>(o, "body_faces", present(body.body_nface), 3,
                                        count_text("body_nface", body.body_nface));
    o.finish();
  }
  m.nBodyPair = count_of(b, "nBodyPair", b, "body_pairs", 2);
  const std::string pairs = count_text("nBodyPair", m.nBodyPair);
  m.body_pairs = array_of<int32_t>(b, "body_pairs", m.nBodyPair, 2, pairs);
  m.body_pair_r1 = array_of<float>(b, "body_pair_r1", m.nBodyPair, 1, pairs);
  m.body_pair_r2 = array_of<float>(b, "body_pair_r2", m.nBodyPair, 1, pairs);
  b.finish();
}

}  // namespace

void write_model_json(const Model& m, std::ostream& out) {
  JsonWriter w(out);
  JsonDump dump(w);
  w.begin(nullptr, '{');
  layout::describe_model(dump, m);
  w.end('}');
  out << '\n';
}

int read_model_json(const std::string& text, Model& m, std::string& error) {
  init_model(m);
  try {
    const Json doc = Json::parse(text);
    if (!doc.is_object()) fail("the document", "expected an object");
    Obj top(&doc, "model");
    read_header_and_elements(top, m);
    read_control_block(top, m);
    read_property_block(top, m);
    read_step_block(top, m);
    read_body_block(top, m);
    top.finish();
    return 1;
  } catch (const BuildError& e) {
    error = e.message;
  } catch (const Json::exception& e) {
    error = e.what();
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::length_error&) {
    error = "out of memory";
  }
  release_model(m);
  return -1;
}

}  // namespace mkdeck::binp

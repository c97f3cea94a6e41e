// The model file, described once, as data: every field in file order with its
// name, its value type, how many values it holds (from fields read before
// it), when it is present (a small condition over fields read before it), its
// meaning in one line and where it lands in a deck (card and columns).
// Everything that reads, writes or explains the format follows this
// description: the loader (model/loader.cpp), the model-file writer
// (model/model_file_writer.cpp), the completion of a partial Model
// (model/completion.h), the run-time schema (model/schema.h) that binp build,
// binp layout, docs/format.md and the Python module read, the companion tool's
// JSON dump, and the tests' comparison of models. A new or changed field is
// one line here (and its member in the Model, model/model.h).
//
// The general rules of the format are kFormatRules below.
//
// The description is a tree of constant nodes (blocks, conditions, fields,
// lists of records) that name the Model's members by member pointers, so the
// type a field states is checked against the Model's member at compile time,
// and the fixed sizes of the header and the control block are added up from
// the fields at compile time.
//
// Walking the description over a Model (describe_model, and describe for one
// record) calls a visitor V with each field and where the Model holds it:
//
//   block(const BlockInfo&, const Condition&, body)  a block of the file
//   when(const Condition&, body)                     fields present only when the
//                                                    condition holds
//   magic(const Info&, char (&)[8])                  the 8 bytes that open the file
//   scalar(const Info&, T&)                          one value
//   scalar(const Info&, int32_t&, Limit)             one value that must not exceed a limit
//   count(const Info&, int32_t&)                     a count that must not be negative
//   fixed(const Info&, T (&)[N])                     N values held in the Model itself
//   slots(const Info&, T (&)[N], Count)              the first Count values of N slots
//   array(const Info&, Array<T>&, Count)             Count values
//   records(Records<R>)                              a list of records, each described
//                                                    by describe(v, R&) below
//
// (T is int32_t, float or double.) Conditions and counts read the values the
// visitor has seen: a loader sees the values it has just read, a writer the
// Model's own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "model/model.h"

namespace mkdeck::layout {

// ---------------------------------------------------------------------------
// What a field states

enum class Type : uint8_t { kByte, kInt32, kReal32, kReal64, kRecord };

constexpr int64_t bytes_of(Type t) {
  switch (t) {
    case Type::kByte: return 1;
    case Type::kInt32: return 4;
    case Type::kReal32: return 4;
    case Type::kReal64: return 8;
    case Type::kRecord: return 0;
  }
  return 0;
}

constexpr const char* type_name(Type t) {
  switch (t) {
    case Type::kByte: return "byte";
    case Type::kInt32: return "int32";
    case Type::kReal32: return "real32";
    case Type::kReal64: return "real64";
    case Type::kRecord: return "record";
  }
  return "";
}

template <class T>
consteval Type type_of() {
  if constexpr (std::is_same_v<T, int32_t>) {
    return Type::kInt32;
  } else if constexpr (std::is_same_v<T, float>) {
    return Type::kReal32;
  } else if constexpr (std::is_same_v<T, double>) {
    return Type::kReal64;
  } else {
    static_assert(std::is_same_v<T, char>, "a field holds int32, real32, real64 or bytes");
    return Type::kByte;
  }
}

// How a field holds its values.
enum class Shape : uint8_t {
  kMagic,    // the 8 bytes that open the file
  kScalar,   // one value
  kCount,    // one int32 that must not be negative
  kFixed,    // a fixed number of values, held in the Model itself
  kSlots,    // the first `count` of a fixed number of slots in the Model
  kArray,    // `count` values (per * things)
  kRecords,  // a list of records
};

constexpr const char* shape_name(Shape s) {
  switch (s) {
    case Shape::kMagic: return "magic";
    case Shape::kScalar: return "scalar";
    case Shape::kCount: return "count";
    case Shape::kFixed: return "fixed";
    case Shape::kSlots: return "slots";
    case Shape::kArray: return "array";
    case Shape::kRecords: return "records";
  }
  return "";
}

// A value that makes the file invalid above `most`; the reason reads
// "<what> <value> is above <most>".
struct Limit {
  int32_t most = std::numeric_limits<int32_t>::max();
  const char* what = nullptr;
};

// Where a field's values land in a deck: cards and their columns.
struct Place {
  const char* card = nullptr;     // the card's keyword
  const char* columns = nullptr;  // "16-30", "16-55 (V2)", ...
};
struct Deck {
  std::array<Place, 4> places{};
  int count = 0;
  consteval Deck also(const char* card, const char* columns) const {
    Deck d = *this;
    d.places[static_cast<size_t>(d.count++)] = Place{card, columns};
    return d;
  }
};
// The card `card` at `columns`; more places with .also().
consteval Deck on(const char* card, const char* columns) { return Deck{}.also(card, columns); }

// What every field states, whatever its owner.
struct Info {
  const char* name = "";
  Type type = Type::kInt32;
  Shape shape = Shape::kScalar;
  int64_t slots = 1;    // kFixed, kSlots, kMagic: the values the Model holds
  bool limited = false;  // kScalar: a value above limit.most makes the file invalid
  Limit limit{};
  const char* meaning = "";
  Deck deck{};
};

// A block of the file.
struct BlockInfo {
  const char* name = "";
  int64_t bytes = -1;  // its size when fixed (checked at compile time), else -1
  const char* meaning = "";
  // The block is present only when a flag read before it is not 0, and a
  // description of a Model that gives anything of the block but leaves the
  // flag out means the flag 1 (model/completion.h).
  bool flag_follows = false;
};

// ---------------------------------------------------------------------------
// Counts and conditions, as they are walked: bound to the values of one Model
// or record.

// How many values a field holds: `per` values for every one of the things a
// count field (read before it) counts, or a fixed number. A count that only
// decides whether a field is present counts as 0 when negative.
struct Count {
  const int32_t* of = nullptr;  // the count field; nullptr: `fixed` values
  int64_t per = 1;
  int64_t fixed = 0;
  int64_t most = std::numeric_limits<int64_t>::max();  // things at most

  int64_t things() const {
    if (of == nullptr) return fixed;
    return std::min<int64_t>(std::max<int64_t>(*of, 0), most);
  }
  int64_t values() const { return of == nullptr ? fixed : things() * per; }
};

enum class Op : uint8_t { kAbove, kEquals, kNotEquals };

constexpr const char* op_text(Op op) {
  switch (op) {
    case Op::kAbove: return ">";
    case Op::kEquals: return "==";
    case Op::kNotEquals: return "!=";
  }
  return "";
}

constexpr bool test(int32_t value, Op op, int32_t operand) {
  switch (op) {
    case Op::kAbove: return value > operand;
    case Op::kEquals: return value == operand;
    case Op::kNotEquals: return value != operand;
  }
  return false;
}

// Tests of int32 fields read before, all of which must hold (none: always).
struct Condition {
  struct Test {
    const int32_t* field = nullptr;
    Op op = Op::kAbove;
    int32_t value = 0;
  };
  std::array<Test, 2> tests{};
  int count = 0;

  bool holds() const {
    for (int i = 0; i < count; ++i) {
      const Test& t = tests[static_cast<size_t>(i)];
      if (!test(*t.field, t.op, t.value)) return false;
    }
    return true;
  }
};

// A list of records as it is walked: its description (name: the list as the
// file layout names it, "load_steps"), the Model member that holds it
// ("truss_tables" for the list the file names "tables"), the name of one
// record (failures are reported as "load step 3: item_node"), the name a
// failure of the list as a whole is reported under, the count field read
// before it, and the list (L is RecordList<R>, const for visitors that only
// read).
template <class R, class L>
struct RecordsOf {
  const Info& info;
  const char* name;
  const char* member;
  const char* record;
  const char* list_field;
  const char* count_name;
  const int32_t& count;
  L& list;
};
template <class R>
using Records = RecordsOf<R, RecordList<R>>;
template <class R>
using ConstRecords = RecordsOf<R, const RecordList<R>>;

// ---------------------------------------------------------------------------
// The nodes of the description. O is the owner of the members: the Model or
// a record type.

template <class O>
struct Size {
  int32_t O::*of = nullptr;  // nullptr: `fixed` values
  int64_t per = 1;
  int64_t fixed = 0;
  int64_t most = std::numeric_limits<int64_t>::max();
};

template <class O>
struct Cond {
  struct Test {
    int32_t O::*field = nullptr;
    Op op = Op::kAbove;
    int32_t value = 0;
  };
  std::array<Test, 2> tests{};
  int count = 0;
};
template <class O>
consteval Cond<O> operator&&(Cond<O> a, Cond<O> b) {
  for (int i = 0; i < b.count; ++i) a.tests[static_cast<size_t>(a.count++)] = b.tests[static_cast<size_t>(i)];
  return a;
}

template <class O>
struct Always {};

template <class O, class M>
struct ScalarNode {
  Info info;
  M O::*member;
};
template <class O>
struct CountNode {
  Info info;
  int32_t O::*member;
};
template <class O>
struct MagicNode {
  Info info;
  char (O::*member)[8];
  const char* prefix;  // what the file must start with
};
template <class O, class T, size_t N>
struct FixedNode {
  Info info;
  T (O::*member)[N];
};
template <class O, class T, size_t N>
struct SlotsNode {
  Info info;
  T (O::*member)[N];
  Size<O> size;
};
template <class O, class T>
struct ArrayNode {
  Info info;
  Array<T> O::*member;
  Size<O> size;
};
template <class O, class R>
struct ListNode {
  Info info;
  RecordList<R> O::*member;
  int32_t O::*count;
  const char* member_name;  // the Model member ("truss_tables")
  const char* record_type;  // the record's type ("TrussTable")
  const char* record;       // one record in messages ("truss table")
  const char* list_field;   // the list in messages about the whole list
  const char* count_name;   // the count field's name (checked at compile time)
};
template <class O, class... I>
struct WhenNode {
  Cond<O> cond;
  std::tuple<I...> items;
};
template <class O, class... I>
struct BlockNode {
  BlockInfo info;
  Cond<O> cond;
  std::tuple<I...> items;
};
template <class O, class... I>
struct RecordNode {
  const char* type;  // "LoadStep"
  std::tuple<I...> items;
};

// ---------------------------------------------------------------------------
// The words of the description. Each names the value type a field holds; a
// member of another type does not compile.

// `per` values for each of `count`.
template <class O>
consteval Size<O> of(int32_t O::*count, int64_t per = 1) {
  return Size<O>{count, per, 0};
}
// Exactly n values.
template <class O>
consteval Size<O> exactly(int64_t n) {
  return Size<O>{nullptr, 1, n};
}
// One value for each of `count`, at most `most` of them.
template <class O>
consteval Size<O> at_most(int32_t O::*count, int64_t most) {
  return Size<O>{count, 1, 0, most};
}

template <class O>
consteval Cond<O> above(int32_t O::*field, int32_t value) {
  return Cond<O>{{{{field, Op::kAbove, value}}}, 1};
}
template <class O>
consteval Cond<O> is(int32_t O::*field, int32_t value) {
  return Cond<O>{{{{field, Op::kEquals, value}}}, 1};
}
template <class O>
consteval Cond<O> is_not(int32_t O::*field, int32_t value) {
  return Cond<O>{{{{field, Op::kNotEquals, value}}}, 1};
}

template <class O>
consteval MagicNode<O> magic(const char* name, char (O::*member)[8], const char* prefix, const char* meaning) {
  return {Info{name, Type::kByte, Shape::kMagic, 8, false, {}, meaning, {}}, member, prefix};
}
template <class O>
consteval ScalarNode<O, int32_t> int32(const char* name, int32_t O::*member, const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kInt32, Shape::kScalar, 1, false, {}, meaning, deck}, member};
}
// An int32 that makes the file invalid above `limit.most`.
template <class O>
consteval ScalarNode<O, int32_t> int32(const char* name, int32_t O::*member, Limit limit, const char* meaning,
                                       Deck deck = {}) {
  return {Info{name, Type::kInt32, Shape::kScalar, 1, true, limit, meaning, deck}, member};
}
template <class O>
consteval ScalarNode<O, float> real32(const char* name, float O::*member, const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kReal32, Shape::kScalar, 1, false, {}, meaning, deck}, member};
}
template <class O>
consteval ScalarNode<O, double> real64(const char* name, double O::*member, const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kReal64, Shape::kScalar, 1, false, {}, meaning, deck}, member};
}
// An int32 count that must not be negative.
template <class O>
consteval CountNode<O> int32_count(const char* name, int32_t O::*member, const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kInt32, Shape::kCount, 1, false, {}, meaning, deck}, member};
}
template <class O, size_t N>
consteval FixedNode<O, int32_t, N> int32_fixed(const char* name, int32_t (O::*member)[N], const char* meaning,
                                               Deck deck = {}) {
  return {Info{name, Type::kInt32, Shape::kFixed, N, false, {}, meaning, deck}, member};
}
template <class O, size_t N>
consteval FixedNode<O, float, N> real32_fixed(const char* name, float (O::*member)[N], const char* meaning,
                                              Deck deck = {}) {
  return {Info{name, Type::kReal32, Shape::kFixed, N, false, {}, meaning, deck}, member};
}
template <class O, size_t N>
consteval SlotsNode<O, int32_t, N> int32_slots(const char* name, int32_t (O::*member)[N], Size<O> size,
                                               const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kInt32, Shape::kSlots, N, false, {}, meaning, deck}, member, size};
}
template <class O, size_t N>
consteval SlotsNode<O, double, N> real64_slots(const char* name, double (O::*member)[N], Size<O> size,
                                               const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kReal64, Shape::kSlots, N, false, {}, meaning, deck}, member, size};
}
template <class O>
consteval ArrayNode<O, int32_t> int32_array(const char* name, Array<int32_t> O::*member, Size<O> size,
                                            const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kInt32, Shape::kArray, 1, false, {}, meaning, deck}, member, size};
}
template <class O>
consteval ArrayNode<O, float> real32_array(const char* name, Array<float> O::*member, Size<O> size,
                                           const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kReal32, Shape::kArray, 1, false, {}, meaning, deck}, member, size};
}
template <class O>
consteval ArrayNode<O, double> real64_array(const char* name, Array<double> O::*member, Size<O> size,
                                            const char* meaning, Deck deck = {}) {
  return {Info{name, Type::kReal64, Shape::kArray, 1, false, {}, meaning, deck}, member, size};
}
// A list of `count` records of type R, each described by its RecordNode.
template <class O, class R>
consteval ListNode<O, R> records(const char* name, RecordList<R> O::*member, int32_t O::*count,
                                 const char* count_name, const char* member_name, const char* record_type,
                                 const char* record, const char* list_field, const char* meaning) {
  return {Info{name, Type::kRecord, Shape::kRecords, 1, false, {}, meaning, {}},
          member, count, member_name, record_type, record, list_field, count_name};
}
template <class O, class... I>
consteval WhenNode<O, I...> when(Cond<O> cond, I... items) {
  return {cond, std::tuple<I...>(items...)};
}
template <class O, class... I>
consteval BlockNode<O, I...> block(BlockInfo info, Cond<O> cond, I... items) {
  return {info, cond, std::tuple<I...>(items...)};
}
template <class O, class... I>
consteval BlockNode<O, I...> block(BlockInfo info, Always<O>, I... items) {
  return {info, Cond<O>{}, std::tuple<I...>(items...)};
}
template <class R, class... I>
consteval RecordNode<R, I...> record(const char* type, I... items) {
  return {type, std::tuple<I...>(items...)};
}

// ---------------------------------------------------------------------------
// The rules every field follows.

inline constexpr const char* kFormatRules[] = {
    "All values are little-endian: int32 is a 4-byte two's-complement integer, real32 and real64 are IEEE "
    "binary32 and binary64.",
    "The file is packed: fields follow one another with no padding, so a real64 may start at any multiple of 4.",
    "There are no markers and no lengths besides the counts: a reader knows where it is only by reading every "
    "field in order.",
    "Arrays are stored whole, one after another; arrays of several values per element hold them element by "
    "element. Lists of records store each record whole before the next.",
    "A field present only when a count is positive is absent when that count is 0 or negative.",
    "Node and element references are 0-based indices; the deck prints them plus 1.",
    "Nothing follows the last field; bytes after it are never read.",
};

// ---------------------------------------------------------------------------
// Records

// A truss table: nPoint points, each its value a then its value b (16 bytes).
inline constexpr auto kTrussTable = record<TrussTable>(
    "TrussTable",
    int32_count("nPoint", &TrussTable::nPoint, "number of points of the table", on("TRSTB", "11-15")),
    real64_array("table_points", &TrussTable::table_points, of(&TrussTable::nPoint, 2),
                 "the points: value a, then value b, printed from the real64 values",
                 on("point card", "1-15 (a), 16-30 (b)")));

// A load step. Its values are laid out by kind: six arrays for kinds below 2
// (negative kinds are laid out like 0 and 1), one pressure value for kind 2,
// one magnitude per item for kind 3.
inline constexpr auto kLoadStep = record<LoadStep>(
    "LoadStep",
    int32("kind", &LoadStep::kind, Limit{3, "load step kind"},
          "0 nodal force (FORCE), 1 prescribed displacement (DISP), 2 pressure on surface faces (PRESS), "
          "3 directional force (DIRFC); negative kinds are laid out like 0"),
    int32_count("nPoint", &LoadStep::nPoint, "number of points of the step's table", on("NLOAD", "11-15")),
    real64_array("point_a", &LoadStep::point_a, of(&LoadStep::nPoint), "first column of the table, as real32",
                 on("TBLLD", "6-20")),
    real64_array("point_b", &LoadStep::point_b, of(&LoadStep::nPoint), "second column of the table, as real32",
                 on("TBLLD", "21-35")),
    int32_count("nItem", &LoadStep::nItem, "number of items (nodes)", on("NLOAD", "16-25")),
    when(is(&LoadStep::kind, 3),
         int32_fixed("dir", &LoadStep::dir, "the two integers of every DIRFC card of the step, as stored",
                     on("DIRFC", "16-25, 26-35 (V2)"))),
    int32_array("item_node", &LoadStep::item_node, of(&LoadStep::nItem), "node index of each item (0-based)",
                on("FORCE", "6-15").also("DISP", "6-15").also("DIRFC", "6-15 (V2)")),
    when(is_not(&LoadStep::kind, 2) && is_not(&LoadStep::kind, 3),
         real32_array("item_val1", &LoadStep::item_val1, of(&LoadStep::nItem), "value 1 of each item",
                      on("FORCE", "16-30").also("DISP", "16-30")),
         real32_array("item_val2", &LoadStep::item_val2, of(&LoadStep::nItem), "value 2 of each item",
                      on("FORCE", "31-45").also("DISP", "31-45")),
         real32_array("item_val3", &LoadStep::item_val3, of(&LoadStep::nItem), "value 3 of each item",
                      on("FORCE", "46-60").also("DISP", "46-60")),
         real32_array("item_val4", &LoadStep::item_val4, of(&LoadStep::nItem), "value 4 of each item",
                      on("FORCE", "61-75")),
         real32_array("item_val5", &LoadStep::item_val5, of(&LoadStep::nItem), "value 5 of each item",
                      on("FORCE", "76-90")),
         real32_array("item_val6", &LoadStep::item_val6, of(&LoadStep::nItem), "value 6 of each item",
                      on("FORCE", "91-105"))),
    // A pressure step holds its one pressure value, whatever nItem is.
    when(is(&LoadStep::kind, 2),
         real32_array("item_val1", &LoadStep::item_val1, exactly<LoadStep>(1),
                      "the one pressure value of the step, on every face it selects", on("PRESS", "36-50 (V2)"))),
    when(is(&LoadStep::kind, 3),
         real32_array("item_val1", &LoadStep::item_val1, of(&LoadStep::nItem), "the magnitude for each item",
                      on("DIRFC", "36-50 (V2)"))));

inline constexpr auto kLink = record<Link>(
    "Link",
    int32_count("nNode", &Link::nNode, "number of nodes of the link", on("NPLNK", "11-17")),
    int32_array("link_nodes", &Link::link_nodes, of(&Link::nNode), "node indices (0-based)", on("PLNK", "6-15")),
    int32_fixed("dof", &Link::dof, "six flags, packed into the six-digit code of every PLNK card",
                on("PLNK", "16-21")));

// An element group; its lists are present only when their counts are positive.
inline constexpr auto kElementGroup = record<ElementGroup>(
    "ElementGroup",
    int32("tag", &ElementGroup::tag, "read and kept; no deck uses it"),
    int32("nGroupSolid", &ElementGroup::nGroupSolid, "number of solids in the group"),
    int32("nGroupShell", &ElementGroup::nGroupShell, "number of shells in the group"),
    real32_fixed("vel", &ElementGroup::vel, "the three velocity components of the group", on("VEL", "11-55 (V2)")),
    int32_array("group_solids", &ElementGroup::group_solids, of(&ElementGroup::nGroupSolid),
                "solid indices (0-based); the group's number goes on their PROPT cards",
                on("PROPT", "7 (V2)")),
    int32_array("group_shells", &ElementGroup::group_shells, of(&ElementGroup::nGroupShell),
                "shell indices (0-based); the group's number goes on their PROPT cards",
                on("PROPT", "7 (V2)")));

// A body: its faces, 3 node indices each, present when body_nface >= 1.
inline constexpr auto kBody = record<Body>(
    "Body",
    int32("body_id", &Body::body_id, "the body's number, printed as stored", on("BODY", "6-10")),
    int32("body_nface", &Body::body_nface, "number of surface faces", on("BODY", "11-20")),
    int32_array("body_faces", &Body::body_faces, of(&Body::body_nface, 3),
                "three node indices per face (0-based), printed first, third, second", on("CSURF", "6-35")));

// ---------------------------------------------------------------------------
// The whole file: the header, the element block, the control block, the
// property block, the truss tables, the step block and the body block.

inline constexpr char kMagicPrefix[] = "EXE100";

inline constexpr auto kHeader = block(
    BlockInfo{"header", 40, "The file's kind, its dialect and the element counts, at fixed offsets"},
    Always<Model>{},
    magic("magic", &Model::magic, kMagicPrefix, "identifies a model file; the last 2 bytes are not examined"),
    int32("solver_type", &Model::solver_type, "deck dialect: 0 = V1, 1 = V2 (checked by the driver)",
          on("TITLE", "6-40")),
    int32_count("nNodes", &Model::nNodes, "number of nodes", on("CNTND", "11-20")),
    int32_count("nSolid", &Model::nSolid, "number of 4-node solids, rubber solids included",
                on("CNTEL", "6-15 (V2: less nRubb)")),
    int32("nRubb", &Model::nRubb, "number of rubber solids: the last nRubb solids", on("CNTEL", "36-45 (V2)")),
    int32("nShell", &Model::nShell, "number of 3-node shells (0 or negative: none)", on("CNTEL", "16-25")),
    int32("nGap", &Model::nGap, "number of two-node gaps, written to V1 decks (0 or negative: none)",
          on("CNTEL", "26-35 (V1)")),
    int32("nGap6", &Model::nGap6, "number of six-node gaps, written to V2 decks (0 or negative: none)",
          on("CNTEL", "26-35 (V2)")),
    int32("nTruss", &Model::nTruss, "number of two-node trusses, written to V2 decks (0 or negative: none)",
          on("CNTEL", "46-55 (V2)")));

// The counts of shells, gaps and trusses only decide whether their arrays are
// present: 0 or negative means absent.
inline constexpr auto kElementBlock = block(
    BlockInfo{"element_block", -1, "Nodes and element connectivity"}, Always<Model>{},
    real32_array("node_xyz", &Model::node_xyz, of(&Model::nNodes, 3), "x, y, z of each node",
                 on("NODE", "16-30, 31-45, 46-60")),
    int32_array("solid_code1", &Model::solid_code1, of(&Model::nSolid), "first code digit of each solid",
                on("PROPT", "6")),
    int32_array("solid_code2", &Model::solid_code2, of(&Model::nSolid), "second code digit of each solid",
                on("PROPT", "8")),
    int32_array("solid_nodes", &Model::solid_nodes, of(&Model::nSolid, 4), "four node indices per solid (0-based)",
                on("SOLID", "16-55").also("RUBB", "16-55 (V2)")),
    when(above(&Model::nShell, 0),
         int32_array("shell_code1", &Model::shell_code1, of(&Model::nShell), "first code digit of each shell",
                     on("PROPT", "6")),
         int32_array("shell_code2", &Model::shell_code2, of(&Model::nShell), "second code digit of each shell",
                     on("PROPT", "8")),
         int32_array("shell_nodes", &Model::shell_nodes, of(&Model::nShell, 3),
                     "three node indices per shell (0-based), printed first, third, second", on("SHELL", "16-45")),
         real32_array("shell_param", &Model::shell_param, of(&Model::nShell), "the real of each shell",
                      on("SHELL", "51-60"))),
    when(above(&Model::nGap, 0),
         int32_array("gap_nodes", &Model::gap_nodes, of(&Model::nGap, 2), "two node indices per gap (0-based)",
                     on("GAP", "16-35 (V1)")),
         real32_array("gap_param", &Model::gap_param, of(&Model::nGap), "first real of each gap",
                      on("GAP", "36-50 (V1)")),
         real32_array("gap_vec", &Model::gap_vec, of(&Model::nGap, 3), "second to fourth reals of each gap",
                      on("GAP", "51-95 (V1)"))),
    when(above(&Model::nGap6, 0),
         int32_array("gap6_nodes", &Model::gap6_nodes, of(&Model::nGap6, 6),
                     "six node indices per six-node gap (0-based)", on("GAP", "6-65 (V2)")),
         int32_array("gap6_word1", &Model::gap6_word1, of(&Model::nGap6), "read and kept; no deck uses it"),
         int32_array("gap6_word2", &Model::gap6_word2, of(&Model::nGap6), "read and kept; no deck uses it")),
    when(above(&Model::nTruss, 0),
         int32_array("truss_code", &Model::truss_code, of(&Model::nTruss), "the four-digit code of each truss",
                     on("PROPT", "6-9 (V2)")),
         int32_array("truss_nodes", &Model::truss_nodes, of(&Model::nTruss, 2),
                     "two node indices per truss (0-based)", on("TRUSS", "16-35 (V2)"))));

// The Model declares prplt_d1 after prplt_r; the file stores it after
// cntr3_values.
inline constexpr auto kControlBlock = block(
    BlockInfo{"control_block", 208, "Analysis control values"}, Always<Model>{},
    int32("cntrl_i2", &Model::cntrl_i2, "CNTRL two-digit field, printed plus 1", on("CNTRL", "14-15 (V1)")),
    int32_fixed("cntrl_digits", &Model::cntrl_digits, "CNTRL one-digit fields", on("CNTRL", "7-9 (V2)")),
    int32("cntrl_i3", &Model::cntrl_i3, "CNTRL three-digit field", on("CNTRL", "11-13")),
    real64("cntrl_e", &Model::cntrl_e, "CNTRL real, printed twice, as real32", on("CNTRL", "16-25, 26-35")),
    int32("cntlp_i1", &Model::cntlp_i1, "CNTLP first field", on("CNTLP", "11-15")),
    int32("cntlp_i2", &Model::cntlp_i2, "CNTLP second field", on("CNTLP", "16-20")),
    int32("prplt_d2", &Model::prplt_d2, "PRPLT second one-digit field", on("PRPLT", "12")),
    int32("prplt_i", &Model::prplt_i, "PRPLT five-digit field", on("PRPLT", "16-20")),
    real64("prplt_r", &Model::prplt_r, "PRPLT real, printed from the real64 value", on("PRPLT", "21-35")),
    int32("cntrl_i10", &Model::cntrl_i10, "CNTRL ten-digit field", on("CNTRL", "46-55")),
    int32("cntrl_d1", &Model::cntrl_d1, "CNTRL first one-digit field after the fixed 1 (V2 prints 0)",
          on("CNTRL", "80 (V1)")),
    int32("cntrl_i8", &Model::cntrl_i8, "CNTRL eight-digit field", on("CNTRL", "56-63")),
    int32("cntr3_i7", &Model::cntr3_i7, "CNTR3 seventh field", on("CNTR3", "41-45")),
    int32("cntr3_i8", &Model::cntr3_i8, "CNTR3 eighth field", on("CNTR3", "46-50")),
    int32("cntrl_d2", &Model::cntrl_d2, "CNTRL second one-digit field after the fixed 1", on("CNTRL", "81")),
    int32("cntrl_fa", &Model::cntrl_fa, "CNTRL F9.0 field, converted to a real", on("CNTRL", "82-90")),
    real64("cntrl_fb", &Model::cntrl_fb, "CNTRL F10.0 field, as real32 (V2 prints 3000.0)",
           on("CNTRL", "91-100 (V1)")),
    real32("cntrl_e3", &Model::cntrl_e3, "CNTRL third E10.3 field (V2 prints 1.0)", on("CNTRL", "36-45 (V1)")),
    real32("cntrl_fc", &Model::cntrl_fc, "CNTRL F10.3 field", on("CNTRL", "101-110")),
    real32("cntr2_r", &Model::cntr2_r, "CNTR2 F10.3 field", on("CNTR2", "6-15")),
    int32("cntr2_i1", &Model::cntr2_i1, "CNTR2 five-digit field", on("CNTR2", "16-20")),
    int32("cntr2_i2", &Model::cntr2_i2, "CNTR2 first three-digit field", on("CNTR2", "21-23")),
    int32("cntr2_i3", &Model::cntr2_i3, "CNTR2 second three-digit field", on("CNTR2", "24-26")),
    int32("cntr2_i4", &Model::cntr2_i4, "CNTR2 four-digit field", on("CNTR2", "27-30")),
    int32("cntr2_i5", &Model::cntr2_i5, "CNTR2 last three-digit field; a stored 1 is printed as 3",
          on("CNTR2", "31-33 (V2)")),
    int32_fixed("cntr3_values", &Model::cntr3_values, "CNTR3 fields 1 to 6", on("CNTR3", "11-40")),
    int32("prplt_d1", &Model::prplt_d1, "PRPLT first one-digit field", on("PRPLT", "11")),
    int32_fixed("prpl2_digits", &Model::prpl2_digits, "PRPL2 one-digit fields", on("PRPL2", "11-23")),
    int32("prpl2_i", &Model::prpl2_i, "PRPL2 three-digit field", on("PRPL2", "31-33")),
    int32("restart_flag", &Model::restart_flag,
          "0 initial analysis, any other value restart: V1 CNTRL INIT or REST, V2 the first CNTRL digit",
          on("CNTRL", "1-10 (V1)").also("CNTRL", "6 (V2)")));

// Of the twelve property arrays, V1 prints 01 to 10 and V2 prints 01 to 07,
// 10, 11 and 12; V2 prints 01, 03, 04, 06, 11 and 12 for rubber solids.
inline constexpr auto kPropertyBlock = block(
    BlockInfo{"property_block", -1, "Material properties per element, ending with the number of truss tables"},
    Always<Model>{},
    real32_array("solid_prop01", &Model::solid_prop01, of(&Model::nSolid), "solid property 1",
                 on("PROPT", "31-40").also("PROPT", "51-60 (V2 rubber)")),
    real32_array("solid_prop02", &Model::solid_prop02, of(&Model::nSolid), "solid property 2", on("PROPT", "21-30")),
    real32_array("solid_prop03", &Model::solid_prop03, of(&Model::nSolid), "solid property 3",
                 on("PROPT", "51-60").also("PROPT", "21-30 (V2 rubber)")),
    real32_array("solid_prop04", &Model::solid_prop04, of(&Model::nSolid), "solid property 4",
                 on("PROPT", "61-70").also("PROPT", "31-40 (V2 rubber)")),
    real32_array("solid_prop05", &Model::solid_prop05, of(&Model::nSolid), "solid property 5", on("PROPT", "71-80")),
    real32_array("solid_prop06", &Model::solid_prop06, of(&Model::nSolid), "solid property 6",
                 on("PROPT", "41-50").also("PROPT", "41-50 (V2 rubber)")),
    int32_array("solid_prop07", &Model::solid_prop07, of(&Model::nSolid), "solid property 7, one digit",
                on("PROPT", "9")),
    real32_array("solid_prop08", &Model::solid_prop08, of(&Model::nSolid), "solid property 8",
                 on("PROPT", "81-90 (V1)")),
    real32_array("solid_prop09", &Model::solid_prop09, of(&Model::nSolid), "solid property 9",
                 on("PROPT", "91-100 (V1)")),
    real32_array("solid_prop10", &Model::solid_prop10, of(&Model::nSolid), "solid property 10",
                 on("PROPT", "101-110")),
    real32_array("solid_prop11", &Model::solid_prop11, of(&Model::nSolid), "solid property 11",
                 on("PROPT", "81-90 (V2)").also("PROPT", "81-90 (V2 rubber)")),
    real32_array("solid_prop12", &Model::solid_prop12, of(&Model::nSolid), "solid property 12",
                 on("PROPT", "91-100 (V2)").also("PROPT", "91-100 (V2 rubber)")),
    when(above(&Model::nShell, 0),
         real32_array("shell_prop01", &Model::shell_prop01, of(&Model::nShell), "shell property 1",
                      on("PROPT", "31-40")),
         real32_array("shell_prop02", &Model::shell_prop02, of(&Model::nShell), "shell property 2",
                      on("PROPT", "21-30")),
         real32_array("shell_prop03", &Model::shell_prop03, of(&Model::nShell), "shell property 3",
                      on("PROPT", "51-60")),
         real32_array("shell_prop04", &Model::shell_prop04, of(&Model::nShell), "shell property 4",
                      on("PROPT", "61-70")),
         real32_array("shell_prop05", &Model::shell_prop05, of(&Model::nShell), "shell property 5",
                      on("PROPT", "71-80")),
         real32_array("shell_prop06", &Model::shell_prop06, of(&Model::nShell), "shell property 6",
                      on("PROPT", "41-50")),
         int32_array("shell_prop07", &Model::shell_prop07, of(&Model::nShell), "shell property 7, one digit",
                     on("PROPT", "9")),
         real32_array("shell_prop08", &Model::shell_prop08, of(&Model::nShell), "shell property 8",
                      on("PROPT", "81-90 (V1)")),
         real32_array("shell_prop09", &Model::shell_prop09, of(&Model::nShell), "shell property 9",
                      on("PROPT", "91-100 (V1)")),
         real32_array("shell_prop10", &Model::shell_prop10, of(&Model::nShell), "shell property 10",
                      on("PROPT", "101-110")),
         real32_array("shell_prop11", &Model::shell_prop11, of(&Model::nShell), "shell property 11",
                      on("PROPT", "81-90 (V2)")),
         real32_array("shell_prop12", &Model::shell_prop12, of(&Model::nShell), "shell property 12",
                      on("PROPT", "91-100 (V2)"))),
    when(above(&Model::nGap, 0),
         real32_array("gap_props", &Model::gap_props, of(&Model::nGap, 3), "first three reals of each gap's PROPT card",
                      on("PROPT", "21-50 (V1)")),
         real32_array("gap_prop4", &Model::gap_prop4, of(&Model::nGap), "fourth real of each gap's PROPT card",
                      on("PROPT", "51-60 (V1)"))),
    int32("nTrussTable", &Model::nTrussTable, "number of truss tables (in the file only with trusses)",
          on("TRSTB", "one card per table (V2)")));

// Truss tables, only when there are trusses (whatever nTrussTable says
// otherwise); nTrussTable must then not be negative.
inline constexpr auto kTrussTables = block(
    BlockInfo{"truss_tables", -1, "The truss tables"}, Always<Model>{},
    when(above(&Model::nTruss, 0),
         records("tables", &Model::truss_tables, &Model::nTrussTable, "nTrussTable", "truss_tables", "TrussTable",
                 "truss table", "table_npoint", "the truss tables, each complete before the next")));

inline constexpr auto kStepBlock = block(
    BlockInfo{"step_block", -1, "KUKAN pairs, load steps, links and element groups, ending with body_flag"},
    Always<Model>{},
    real64("reserved_real", &Model::reserved_real, "read and kept; no deck uses it"),
    // At most 11 KUKAN pairs; a negative nKukan means none.
    int32("nKukan", &Model::nKukan, Limit{kKukanSlots, "nKukan"},
          "number of KUKAN value/step pairs; the first pair is the start point, not printed",
          on("KUKAN", "pairs 2 to nKukan, three to a card")),
    real64_slots("kukan_value", &Model::kukan_value, at_most(&Model::nKukan, kKukanSlots),
                 "the value of each pair, as real32", on("KUKAN", "6-20, 31-45, 56-70")),
    int32_slots("kukan_step", &Model::kukan_step, at_most(&Model::nKukan, kKukanSlots), "the step count of each pair",
                on("KUKAN", "21-30, 46-55, 71-80")),
    int32_count("nLoadStep", &Model::nLoadStep, "number of load steps", on("NGLD", "6-10")),
    records("load_steps", &Model::load_steps, &Model::nLoadStep, "nLoadStep", "load_steps", "LoadStep", "load step",
            "load_steps", "the load steps, each an NLOAD card, its TBLLD cards and its condition cards"),
    int32_count("nLink", &Model::nLink, "number of links", on("NGLK", "6-10")),
    records("links", &Model::links, &Model::nLink, "nLink", "links", "Link", "link", "links",
            "the links, each an NPLNK card and its PLNK cards"),
    int32_count("nGroup", &Model::nGroup, "number of element groups (V2: one VEL card each)"),
    records("groups", &Model::groups, &Model::nGroup, "nGroup", "groups", "ElementGroup", "group", "groups",
            "the element groups, numbered from 1 in file order"),
    int32("body_flag", &Model::body_flag, "0: the file ends here; any other value: the body block follows"));

// The end of the file.
inline constexpr auto kBodyBlock = block(
    BlockInfo{"body_block", -1, "Node pairs, bodies and body pairs; the end of the file", true},
    is_not(&Model::body_flag, 0),
    int32("nNodePair", &Model::nNodePair, "number of node pairs", on("SPLNK", "one card per pair")),
    int32_array("node_pairs", &Model::node_pairs, of(&Model::nNodePair, 2),
                "two node indices per pair (0-based), printed second first", on("SPLNK", "6-25")),
    int32_count("nBody", &Model::nBody, "number of bodies", on("NBODY", "6-10")),
    records("bodies", &Model::bodies, &Model::nBody, "nBody", "bodies", "Body", "body", "body_id",
            "the bodies, each a BODY card and its CSURF cards"),
    int32_count("nBodyPair", &Model::nBodyPair, "number of body pairs", on("CBODY", "one card per pair")),
    int32_array("body_pairs", &Model::body_pairs, of(&Model::nBodyPair, 2), "the two body numbers of each pair",
                on("CBODY", "6-15")),
    real32_array("body_pair_r1", &Model::body_pair_r1, of(&Model::nBodyPair), "first real of each pair",
                 on("CBODY", "16-25 (V2)")),
    real32_array("body_pair_r2", &Model::body_pair_r2, of(&Model::nBodyPair), "second real of each pair",
                 on("CBODY", "26-35 (V2)")));

inline constexpr auto kModelFile =
    record<Model>("Model", kHeader, kElementBlock, kControlBlock, kPropertyBlock, kTrussTables, kStepBlock,
                  kBodyBlock);

// The description of each record type.
constexpr const auto& layout_of(std::type_identity<TrussTable>) { return kTrussTable; }
constexpr const auto& layout_of(std::type_identity<LoadStep>) { return kLoadStep; }
constexpr const auto& layout_of(std::type_identity<Link>) { return kLink; }
constexpr const auto& layout_of(std::type_identity<ElementGroup>) { return kElementGroup; }
constexpr const auto& layout_of(std::type_identity<Body>) { return kBody; }
constexpr const auto& layout_of(std::type_identity<Model>) { return kModelFile; }

// ---------------------------------------------------------------------------
// Walking the description over a Model or a record.

namespace walk_detail {

template <class O, class B>
Count bind(const Size<B>& s, O& owner) {
  return Count{s.of == nullptr ? nullptr : &(owner.*s.of), s.per, s.fixed, s.most};
}

template <class O, class B>
Condition bind(const Cond<B>& c, O& owner) {
  Condition out;
  out.count = c.count;
  for (int i = 0; i < c.count; ++i) {
    const auto& t = c.tests[static_cast<size_t>(i)];
    out.tests[static_cast<size_t>(i)] = Condition::Test{&(owner.*t.field), t.op, t.value};
  }
  return out;
}

template <class V, class O, class... I>
void walk_items(V& v, O& owner, const std::tuple<I...>& items);

template <class V, class O, class M>
void walk(V& v, O& owner, const ScalarNode<std::remove_const_t<O>, M>& n) {
  if constexpr (std::is_same_v<M, int32_t>) {
    if (n.info.limited) {
      v.scalar(n.info, owner.*n.member, n.info.limit);
      return;
    }
  }
  v.scalar(n.info, owner.*n.member);
}
template <class V, class O>
void walk(V& v, O& owner, const CountNode<std::remove_const_t<O>>& n) {
  v.count(n.info, owner.*n.member);
}
template <class V, class O>
void walk(V& v, O& owner, const MagicNode<std::remove_const_t<O>>& n) {
  v.magic(n.info, owner.*n.member);
}
template <class V, class O, class T, size_t N>
void walk(V& v, O& owner, const FixedNode<std::remove_const_t<O>, T, N>& n) {
  v.fixed(n.info, owner.*n.member);
}
template <class V, class O, class T, size_t N>
void walk(V& v, O& owner, const SlotsNode<std::remove_const_t<O>, T, N>& n) {
  v.slots(n.info, owner.*n.member, bind(n.size, owner));
}
template <class V, class O, class T>
void walk(V& v, O& owner, const ArrayNode<std::remove_const_t<O>, T>& n) {
  v.array(n.info, owner.*n.member, bind(n.size, owner));
}
template <class V, class O, class R>
void walk(V& v, O& owner, const ListNode<std::remove_const_t<O>, R>& n) {
  using L = std::conditional_t<std::is_const_v<O>, const RecordList<R>, RecordList<R>>;
  v.records(RecordsOf<R, L>{n.info, n.info.name, n.member_name, n.record, n.list_field, n.count_name,
                            owner.*n.count, owner.*n.member});
}
template <class V, class O, class... I>
void walk(V& v, O& owner, const WhenNode<std::remove_const_t<O>, I...>& n) {
  v.when(bind(n.cond, owner), [&] { walk_items(v, owner, n.items); });
}
template <class V, class O, class... I>
void walk(V& v, O& owner, const BlockNode<std::remove_const_t<O>, I...>& n) {
  v.block(n.info, bind(n.cond, owner), [&] { walk_items(v, owner, n.items); });
}

template <class V, class O, class... I>
void walk_items(V& v, O& owner, const std::tuple<I...>& items) {
  std::apply([&](const auto&... item) { (walk(v, owner, item), ...); }, items);
}

}  // namespace walk_detail

// The whole file. M is Model or const Model.
template <class V, class M>
void describe_model(V& v, M& m) {
  walk_detail::walk_items(v, m, kModelFile.items);
}

// One record. S is the record type, const for visitors that only read.
template <class V, class S>
  requires(!std::is_same_v<std::remove_const_t<S>, Model>)
void describe(V& v, S& record) {
  walk_detail::walk_items(v, record, layout_of(std::type_identity<std::remove_const_t<S>>{}).items);
}

// ---------------------------------------------------------------------------
// Visitor bases.

// The block and when members of a visitor that sees only the fields the file
// holds (a visitor that must see every field, present or not, defines its own).
struct FollowsConditions {
  template <class F>
  void block(const BlockInfo&, const Condition& c, F&& body) {
    if (c.holds()) body();
  }
  template <class F>
  void when(const Condition& c, F&& body) {
    if (c.holds()) body();
  }
};

// The block and when members of a visitor that sees every field, whatever the
// conditions say.
struct SeesEveryField {
  template <class F>
  void block(const BlockInfo&, const Condition&, F&& body) {
    body();
  }
  template <class F>
  void when(const Condition&, F&& body) {
    body();
  }
};

// The scalar and fixed members of a visitor that passes over them: a visitor
// that works only on arrays and lists derives from it (and defines block,
// when, array and records itself).
struct SkipsValues {
  void magic(const Info&, const char (&)[8]) {}
  template <class T>
  void scalar(const Info&, const T&) {}
  void scalar(const Info&, const int32_t&, Limit) {}
  void count(const Info&, const int32_t&) {}
  template <class T, size_t N>
  void fixed(const Info&, const T (&)[N]) {}
  template <class T, size_t N>
  void slots(const Info&, const T (&)[N], Count) {}
};

// ---------------------------------------------------------------------------
// Checks of the description itself, at compile time.

namespace check_detail {

// The bytes a block holds when every field in it has a fixed size; -1 when
// one does not (an array, a list, a condition).
template <class N>
constexpr int64_t fixed_bytes(const N&) {
  return -1;
}
template <class O, class M>
constexpr int64_t fixed_bytes(const ScalarNode<O, M>&) {
  return sizeof(M);
}
template <class O>
constexpr int64_t fixed_bytes(const CountNode<O>&) {
  return 4;
}
template <class O>
constexpr int64_t fixed_bytes(const MagicNode<O>&) {
  return 8;
}
template <class O, class T, size_t N>
constexpr int64_t fixed_bytes(const FixedNode<O, T, N>&) {
  return static_cast<int64_t>(N * sizeof(T));
}
template <class Tuple, size_t... K>
constexpr int64_t fixed_bytes_of(const Tuple& items, std::index_sequence<K...>) {
  const int64_t sizes[] = {0, fixed_bytes(std::get<K>(items))...};
  int64_t sum = 0;
  for (int64_t size : sizes) {
    if (size < 0) return -1;
    sum += size;
  }
  return sum;
}
template <class O, class... I>
constexpr int64_t fixed_bytes(const BlockNode<O, I...>& b) {
  if (b.cond.count != 0) return -1;
  return fixed_bytes_of(b.items, std::index_sequence_for<I...>{});
}

constexpr bool same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The int32 fields seen so far in one owner, for the checks that counts and
// conditions name a field read before them.
template <class O>
struct Seen {
  std::array<int32_t O::*, 128> member{};
  std::array<const char*, 128> name{};
  int count = 0;
  constexpr bool has(int32_t O::*m) const {
    for (int i = 0; i < count; ++i) {
      if (member[static_cast<size_t>(i)] == m) return true;
    }
    return false;
  }
  constexpr const char* name_of(int32_t O::*m) const {
    for (int i = 0; i < count; ++i) {
      if (member[static_cast<size_t>(i)] == m) return name[static_cast<size_t>(i)];
    }
    return nullptr;
  }
  constexpr void add(int32_t O::*m, const char* n) {
    if (!has(m) && count < 128) {
      member[static_cast<size_t>(count)] = m;
      name[static_cast<size_t>(count)] = n;
      ++count;
    }
  }
};

template <class O>
constexpr bool earlier(const Seen<O>& seen, const Size<O>& s) {
  return s.of == nullptr || seen.has(s.of);
}
template <class O>
constexpr bool earlier(const Seen<O>& seen, const Cond<O>& c) {
  for (int i = 0; i < c.count; ++i) {
    if (!seen.has(c.tests[static_cast<size_t>(i)].field)) return false;
  }
  return true;
}

template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const std::tuple<I...>& items);

template <class O, class M>
constexpr bool refers_back(Seen<O>& seen, const ScalarNode<O, M>& n) {
  if constexpr (std::is_same_v<M, int32_t>) seen.add(n.member, n.info.name);
  return true;
}
template <class O>
constexpr bool refers_back(Seen<O>& seen, const CountNode<O>& n) {
  seen.add(n.member, n.info.name);
  return true;
}
template <class O>
constexpr bool refers_back(Seen<O>&, const MagicNode<O>&) {
  return true;
}
template <class O, class T, size_t N>
constexpr bool refers_back(Seen<O>&, const FixedNode<O, T, N>&) {
  return true;
}
template <class O, class T, size_t N>
constexpr bool refers_back(Seen<O>& seen, const SlotsNode<O, T, N>& n) {
  return earlier(seen, n.size);
}
template <class O, class T>
constexpr bool refers_back(Seen<O>& seen, const ArrayNode<O, T>& n) {
  return earlier(seen, n.size);
}
template <class O, class R>
constexpr bool refers_back(Seen<O>& seen, const ListNode<O, R>& n) {
  Seen<R> inner;
  return seen.has(n.count) && same_text(seen.name_of(n.count), n.count_name) &&
         refers_back(inner, layout_of(std::type_identity<R>{}).items);
}
template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const WhenNode<O, I...>& n) {
  return earlier(seen, n.cond) && refers_back(seen, n.items);
}
template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const BlockNode<O, I...>& n) {
  return earlier(seen, n.cond) && refers_back(seen, n.items);
}
template <class O, class Tuple, size_t... K>
constexpr bool refers_back_each(Seen<O>& seen, const Tuple& items, std::index_sequence<K...>) {
  bool ok = true;
  ((ok = refers_back(seen, std::get<K>(items)) && ok), ...);
  return ok;
}
template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const std::tuple<I...>& items) {
  return refers_back_each(seen, items, std::index_sequence_for<I...>{});
}

constexpr bool counts_and_conditions_refer_back() {
  Seen<Model> seen;
  return refers_back(seen, kModelFile.items);
}

}  // namespace check_detail

// The header and the control block have the sizes their blocks state.
static_assert(check_detail::fixed_bytes(kHeader) == kHeader.info.bytes, "the header is 40 bytes");
static_assert(check_detail::fixed_bytes(kControlBlock) == kControlBlock.info.bytes,
              "the control block is 208 bytes");
// Every count, condition and list count names an int32 field read before it.
static_assert(check_detail::counts_and_conditions_refer_back(),
              "a count or condition names a field that is not read before it");

namespace check_detail {

template <class M, class N>
constexpr bool is_member(const N& node, M Model::*member) {
  if constexpr (requires { node.member; }) {
    if constexpr (std::is_same_v<decltype(node.member), M Model::*>) return node.member == member;
  }
  return false;
}
template <class M, class Tuple, size_t... K>
constexpr int64_t offset_in(const Tuple& items, M Model::*member, std::index_sequence<K...>) {
  const bool here[] = {false, is_member(std::get<K>(items), member)...};
  const int64_t sizes[] = {0, fixed_bytes(std::get<K>(items))...};
  int64_t at = 0;
  for (size_t k = 1; k < sizeof here; ++k) {
    if (here[k]) return at;
    at += sizes[k];
  }
  return -1;
}

}  // namespace check_detail

// Where a header field starts in the file (the header is at fixed offsets).
template <class M>
constexpr int64_t header_offset(M Model::*member) {
  return check_detail::offset_in(kHeader.items, member,
                                 std::make_index_sequence<std::tuple_size_v<decltype(kHeader.items)>>{});
}

// What every model file starts with, and the bytes it takes with the dialect
// word after it (the driver reads no more before it dispatches).
inline constexpr size_t kMagicPrefixLength = sizeof kMagicPrefix - 1;
inline constexpr int64_t kSolverTypeOffset = header_offset(&Model::solver_type);
static_assert(header_offset(&Model::magic) == 0, "the magic opens the file");

}  // namespace mkdeck::layout

// The words the description of the model file (model/layout.h) is written
// in: what every field states (its type, its shape, its meaning, its deck
// cards), the nodes of the description and the words that make them (each
// word names the value type of its field, so a member of another type does
// not compile), the walk of the description over a Model or a record, and
// the bases of the visitors that walk it.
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

// Where a field's values land in a deck, named as the deck reader names its
// tables (reader/deck_layout.h, the one description of the cards): a column
// of a card family (some of its components, or all of them), the cards of a
// family as a whole (the field counts them), or the TITLE card. This layer
// does not see the reader, so the names are resolved by a test (every place
// names a family and a column of the dialects it states, of a type the
// field's values fit), and binp layout prints each place's card and columns
// from the reader's tables.
enum class Dialects : uint8_t { kBoth, kV1, kV2 };

struct Place {
  enum class Kind : uint8_t {
    kColumn,  // components [first, last] of a column of the family
    kCards,   // the family's cards: one for each of what the field counts
    kTitle,   // the TITLE card, which the field chooses
  };
  Kind kind = Kind::kColumn;
  const char* family = nullptr;  // "links", "solid_propt"
  const char* column = nullptr;  // "node_count"
  int first = 0;                 // kColumn: the components named
  int last = -1;                 // -1: to the column's last
  Dialects dialects = Dialects::kBoth;

  // The place in one dialect only.
  consteval Place v1() const { return in(Dialects::kV1); }
  consteval Place v2() const { return in(Dialects::kV2); }
  consteval Place in(Dialects d) const {
    Place p = *this;
    p.dialects = d;
    return p;
  }
};

// Every component of a column of a family.
consteval Place column(const char* family, const char* column) {
  return Place{Place::Kind::kColumn, family, column, 0, -1, Dialects::kBoth};
}
// One component of it (0-based).
consteval Place column(const char* family, const char* column, int component) {
  return Place{Place::Kind::kColumn, family, column, component, component, Dialects::kBoth};
}
// The cards of a family.
consteval Place cards(const char* family) { return Place{Place::Kind::kCards, family, nullptr, 0, -1, Dialects::kBoth}; }
// The TITLE card.
consteval Place title() { return Place{Place::Kind::kTitle, nullptr, nullptr, 0, -1, Dialects::kBoth}; }

struct Deck {
  std::array<Place, 4> places{};
  int count = 0;
};
// The places of one field.
template <class... P>
  requires(std::is_same_v<P, Place> && ...)
consteval Deck on(P... places) {
  static_assert(sizeof...(P) >= 1 && sizeof...(P) <= 4, "a field lands in one to four places");
  return Deck{{places...}, static_cast<int>(sizeof...(P))};
}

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

}  // namespace mkdeck::layout

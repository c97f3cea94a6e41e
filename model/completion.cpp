// Completion of a partial Model: the description is walked once to list every
// place a field is held (with the conditions around it), then the flags, the
// counts and the fields left out are settled in file order.

#include "model/completion.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "base/storage.h"
#include "model/header_check.h"

namespace mkdeck {
namespace {

// One place of a field, as the description walks it over an object.
struct Place {
  // kMagic is the 8-byte magic, kScalar one value (counts included), kFixed a C array always held
  // whole, kSlots a C array of which a count says how many are used, kArray an Array<T> and kList
  // a RecordList<R>.
  enum Kind { kMagic, kScalar, kFixed, kSlots, kArray, kList } kind = kScalar;
  const layout::Info* info = nullptr;
  void* storage = nullptr;
  const char* block = "";
  layout::Count count;  // kSlots, kArray, kList
  // The tests of every enclosing block and when, outermost first; holds() needs each of them to
  // pass for the file to hold this place.
  std::vector<layout::Condition::Test> when;
  int64_t slots = 0;        // kFixed, kSlots: values the object holds
  size_t value_bytes = 0;   // kFixed, kSlots
  // kArray, kList: values (records) held, cut or padded with zeros, emptied.
  int64_t (*size)(const void*) = nullptr;
  // The function pointers are set by Collector for the element type, so that settle() can size,
  // pad and empty any array or list through void*.
  void (*resize)(void*, int64_t) = nullptr;
  void (*clear)(void*) = nullptr;
  // kList: completes record i; the list's names for messages.
  int (*complete_at)(void*, size_t, const GivenFields&, Fit, CompletionProblem*) = nullptr;
  bool (*owns)(const void*) = nullptr;
  const char* member = nullptr;
  const char* record = nullptr;
};

// The places a block holds, as the half-open range [first, end) of indices into the place list,
// and the flag its first test reads when the block's flag follows.
struct Span {
  const layout::BlockInfo* info = nullptr;
  const int32_t* flag = nullptr;  // the flag it follows
  size_t first = 0;
  size_t end = 0;
};

template <class R>
int complete_one(R& record, const GivenFields& given, Fit fit, CompletionProblem* problem);

// Turns the layout description's walk of an object into Places: block() and when() push their
// tests onto when_ only while their body runs, so each Place carries all the conditions it sits
// under and none from outside.
class Collector {
 public:
  Collector(std::vector<Place>& places, std::vector<Span>& spans) : places_(places), spans_(spans) {}

  template <class F>
  void block(const layout::BlockInfo& b, const layout::Condition& c, F&& body) {
    Span span{&b, nullptr, places_.size(), 0};
    // Only a block marked flag_follows with at least one test gets a flag, and that flag is the
    // field of its first test.
    if (b.flag_follows && c.count > 0) span.flag = c.tests[0].field;
    block_ = b.name;
    enter(c, body);
    block_ = "";
    span.end = places_.size();
    spans_.push_back(span);
  }
  template <class F>
  void when(const layout::Condition& c, F&& body) {
    enter(c, body);
  }
  void magic(const layout::Info& f, char (&bytes)[8]) { add(Place::kMagic, f, bytes); }
  template <class T>
  void scalar(const layout::Info& f, T& value) {
    add(Place::kScalar, f, &value);
  }
  void scalar(const layout::Info& f, int32_t& value, layout::Limit) { add(Place::kScalar, f, &value); }
  void count(const layout::Info& f, int32_t& value) { add(Place::kScalar, f, &value); }
  template <class T, size_t N>
  void fixed(const layout::Info& f, T (&values)[N]) {
    Place& p = add(Place::kFixed, f, values);
    p.slots = N;
    p.value_bytes = sizeof(T);
  }
  template <class T, size_t N>
  void slots(const layout::Info& f, T (&values)[N], layout::Count count) {
    Place& p = add(Place::kSlots, f, values);
    p.slots = N;
    p.value_bytes = sizeof(T);
    p.count = count;
  }
  template <class T>
  void array(const layout::Info& f, Array<T>& values, layout::Count count) {
    Place& p = add(Place::kArray, f, &values);
    p.count = count;
    p.size = [](const void* a) { return static_cast<int64_t>(static_cast<const Array<T>*>(a)->size()); };
    p.resize = [](void* a, int64_t n) { static_cast<Array<T>*>(a)->resize(static_cast<size_t>(n)); };
    p.clear = [](void* a) { static_cast<Array<T>*>(a)->clear(); };
  }
  template <class R>
  void records(layout::Records<R> list) {
    Place& p = add(Place::kList, list.info, &list.list);
    // A list's count sizes it at one record per row.
    p.count = layout::Count{&list.count, 1};
    p.size = [](const void* l) { return static_cast<int64_t>(static_cast<const RecordList<R>*>(l)->size()); };
    p.resize = [](void* l, int64_t n) { static_cast<RecordList<R>*>(l)->resize(static_cast<size_t>(n)); };
    p.clear = [](void* l) { static_cast<RecordList<R>*>(l)->clear(); };
    p.owns = [](const void* l) { return static_cast<const RecordList<R>*>(l)->owns_records(); };
    p.complete_at = [](void* l, size_t i, const GivenFields& given, Fit fit, CompletionProblem* problem) {
      // edit() gives the list records of its own before one is changed; a record given whole is
      // left as it is, and any other is completed with the same given fields and fit.
      R& record = static_cast<RecordList<R>*>(l)->edit()[i];
      return given.whole.count(&record) != 0 ? 1 : complete_one(record, given, fit, problem);
    };
    p.member = list.member;
    p.record = list.record;
  }

 private:
  template <class F>
  void enter(const layout::Condition& c, F&& body) {
    const size_t outer = when_.size();
    for (int i = 0; i < c.count; ++i) when_.push_back(c.tests[static_cast<size_t>(i)]);
    body();
    when_.resize(outer);
  }

  Place& add(Place::Kind kind, const layout::Info& f, void* storage) {
    Place p;
    p.kind = kind;
    p.info = &f;
    p.storage = storage;
    p.block = block_;
    p.when = when_;
    places_.push_back(std::move(p));
    return places_.back();
  }

  std::vector<Place>& places_;
  std::vector<Span>& spans_;
  std::vector<layout::Condition::Test> when_;
  const char* block_ = "";
};

// Whether the file holds a place, a test of `ignore` (its own count) not
// counted.
bool holds(const Place& p, const int32_t* ignore = nullptr) {
  // The test on `ignore` is skipped, so a count being derived from this place is not gated by its
  // own current value.
  for (const auto& t : p.when) {
    if (t.field != ignore && !layout::test(*t.field, t.op, t.value)) return false;
  }
  return true;
}

// Values (records) a given place holds.
int64_t given_values(const Place& p, const GivenFields& given) {
  switch (p.kind) {
    case Place::kArray:
    case Place::kList:
      return p.size(p.storage);
    case Place::kFixed:
    case Place::kSlots: {
      // A fixed or slots array may be given shorter than its slots; the given length is kept in
      // given.lengths, and without one the array counts as full.
      const auto it = given.lengths.find(p.storage);
      return it != given.lengths.end() ? it->second : p.slots;
    }
    case Place::kMagic:
      return 8;
    case Place::kScalar:
      return 1;
  }
  return 0;
}

// What a place asks for: values (records).
int64_t wanted(const Place& p) {
  if (p.kind == Place::kFixed) return p.slots;
  // A slots array wants its count capped at the slots it has: count 13 with 11 slots wants 11.
  if (p.kind == Place::kSlots) return std::min<int64_t>(p.count.values(), p.slots);
  return p.count.values();
}

class Completion {
 public:
  Completion(const GivenFields& given, Fit fit, bool records, CompletionProblem* problem)
      : given_(given), fit_(fit), records_(records), problem_(problem) {}

  template <class O>
  int run(O& owner) {
    Collector collector(places_, spans_);
    if constexpr (std::is_same_v<O, Model>) {
      layout::describe_model(collector, owner);
    } else {
      layout::describe(collector, owner);
    }
    // The order matters: flags decide which blocks are held, counts are then taken from given
    // places, and settle() checks and fills against those counts.
    follow_flags();
    if (!take_counts()) return -1;
    return settle() ? 1 : -1;
  }

 private:
  bool given(const Place& p) const { return given_.has(p.storage); }

  // A flag left out is 1 when anything of the block it opens is given.
  void follow_flags() {
    for (const Span& span : spans_) {
      if (span.flag == nullptr || given_.has(span.flag)) continue;
      bool any = given_.blocks.count(span.info->name) != 0;
      for (size_t i = span.first; i < span.end && !any; ++i) any = given(places_[i]);
      // A flag already nonzero keeps its value; one at 0 becomes 1, so the block's given places
      // are held.
      if (any && *span.flag == 0) *const_cast<int32_t*>(span.flag) = 1;
    }
  }

  // Each count left out, in file order, from the first given place it sizes.
  bool take_counts() {
    for (const Place& c : places_) {
      // Only int32 scalars that were left out can be derived as counts.
      if (c.kind != Place::kScalar || c.info->type != layout::Type::kInt32 || given(c)) continue;
      auto* count = static_cast<int32_t*>(c.storage);
      for (size_t i = 0; i < places_.size(); ++i) {
        const Place& p = places_[i];
        // The first given place, in file order, that this count sizes and that the file holds (the
        // count's own test aside) decides its value.
        if (p.count.of != count || !given(p) || !holds(p, count)) continue;
        const int64_t values = given_values(p, given_);
        const int64_t per = p.count.per;
        // With 3 values per row, 12 values give 4 rows, while 13 values fail as not whole.
        if (values % per != 0) return fail(CompletionProblem::kNotWhole, p, values, nullptr, 0);
        const int64_t rows = values / per;
        if (rows > std::numeric_limits<int32_t>::max()) return fail(CompletionProblem::kTooMany, p, values, nullptr, 0);
        // A count that already agrees keeps its value (a negative one that
        // means none, as loaded).
        if (std::max<int64_t>(*count, 0) != rows) *count = static_cast<int32_t>(rows);
        // Remembered so that check() can name the place a count came from when another place
        // disagrees with it.
        taken_from_.push_back({count, &p});
        break;
      }
    }
    return true;
  }

  // The place a count was taken from, if it was.
  const Place* source_of(const int32_t* count) const {
    for (const auto& [c, p] : taken_from_) {
      if (c == count) return p;
    }
    return nullptr;
  }

  // A storage is settled once, by the first place in file order that reaches it; later places of
  // the same storage are skipped.
  bool claimed(const void* storage) const {
    for (const void* s : claimed_) {
      if (s == storage) return true;
    }
    return false;
  }

  // Checks, fills, cuts and empties, in file order.
  bool settle() {
    for (Place& p : places_) {
      if (p.kind == Place::kScalar || claimed(p.storage)) continue;
      const bool is_given = given(p);
      const bool checked = holds(p, p.count.of);
      const bool held = holds(p);
      // A given place is checked unless a test other than its count's fails; a place left out is
      // filled only where every test, the count's included, passes.
      if (is_given ? !checked : !held) continue;
      claimed_.push_back(p.storage);
      if (is_given) {
        if (!check(p)) return false;
      } else {
        fill(p);
      }
      // A list's records are completed when records_ asks for it, or always for a list just filled
      // with empty records; a list still read from a file image is left as it is.
      if (p.kind == Place::kList && (records_ || !is_given) && p.owns(p.storage) && !complete_records(p)) {
        return false;
      }
    }
    // Fitting to counts also empties every array and list that no held place claimed.
    if (fit_ == Fit::kToCounts) {
      for (Place& p : places_) {
        if ((p.kind == Place::kArray || p.kind == Place::kList) && !claimed(p.storage)) p.clear(p.storage);
      }
    }
    return true;
  }

  bool check(Place& p) {
    if (p.kind == Place::kMagic) return true;
    const int64_t want = wanted(p);
    const int64_t have = given_values(p, given_);
    if (have == want) return true;
    // Under kToCounts a mismatch is no error: arrays and lists are cut or zero-padded to what the
    // count wants, and fixed and slots arrays keep their values.
    if (fit_ == Fit::kToCounts) {
      if (p.kind == Place::kArray || p.kind == Place::kList) p.resize(p.storage, want);
      return true;
    }
    const Place* source = p.count.of != nullptr ? source_of(p.count.of) : nullptr;
    // When the count was taken from another place, the two arrays disagree, and the report carries
    // the source's rows; otherwise the count given or kept disagrees with this place.
    if (source != nullptr && source != &p) {
      return fail(CompletionProblem::kArraysDisagree, p, have, source, given_values(*source, given_) / source->count.per);
    }
    return fail(CompletionProblem::kCountDisagrees, p, have, nullptr, 0);
  }

  void fill(Place& p) {
    switch (p.kind) {
      case Place::kMagic:
        set_default_magic(*static_cast<char(*)[8]>(p.storage));
        return;
      case Place::kFixed:
      case Place::kSlots:
        // All N slots are zeroed, whatever the count says.
        std::memset(p.storage, 0, static_cast<size_t>(p.slots) * p.value_bytes);
        return;
      case Place::kArray:
        // Clearing first drops any view, so the resize gives storage of its own, zero-filled to
        // the wanted size.
        p.clear(p.storage);
        p.resize(p.storage, wanted(p));
        return;
      case Place::kList:
        p.clear(p.storage);
        p.resize(p.storage, wanted(p));
        return;
      case Place::kScalar:
        return;
    }
  }

  bool complete_records(Place& p) {
    const auto n = static_cast<size_t>(p.size(p.storage));
    for (size_t i = 0; i < n; ++i) {
      if (p.complete_at(p.storage, i, given_, fit_, problem_) != 1) {
        // Only the first report to name a record is kept, so a failure inside a nested list keeps
        // its own record, and a failure with no kind set is not named.
        if (problem_ != nullptr && problem_->record == nullptr && problem_->kind != CompletionProblem::kNone) {
          problem_->list = p.member;
          problem_->record = p.record;
          problem_->number = static_cast<int64_t>(i) + 1;
          problem_->block = p.block;
        }
        return false;
      }
    }
    return true;
  }

  bool fail(CompletionProblem::Kind kind, const Place& p, int64_t values, const Place* other, int64_t other_rows) {
    // Without a problem to fill, a failure is only a false return.
    if (problem_ == nullptr) return false;
    CompletionProblem& out = *problem_;
    out = CompletionProblem{};
    out.kind = kind;
    out.field = p.info;
    out.member = p.member;
    out.block = p.block;
    out.values = values;
    out.per = p.count.per;
    // A per of 0 is divided as 1, so rows never divides by zero.
    out.rows = values / std::max<int64_t>(p.count.per, 1);
    out.want = wanted(p);
    if (p.count.of != nullptr) {
      out.count = count_name(p.count.of);
      out.count_value = *p.count.of;
    }
    if (other != nullptr) {
      out.other = other->info;
      out.other_rows = other_rows;
    }
    return false;
  }

  const char* count_name(const int32_t* count) const {
    for (const Place& c : places_) {
      if (c.storage == count) return c.info->name;
    }
    return nullptr;
  }

  const GivenFields& given_;
  Fit fit_;
  bool records_;
  CompletionProblem* problem_;
  std::vector<Place> places_;
  std::vector<Span> spans_;
  std::vector<std::pair<const int32_t*, const Place*>> taken_from_;
  std::vector<const void*> claimed_;
};

template <class O>
int complete(O& owner, const GivenFields& given, Fit fit, bool records, CompletionProblem* problem) {
  if (problem != nullptr) *problem = CompletionProblem{};
  int result = -1;
  if (!obtained([&] {
        Completion completion(given, fit, records, problem);
        result = completion.run(owner);
      })) {
    // When obtained reports failure, any partly written problem is reset and the result is -1.
    if (problem != nullptr) *problem = CompletionProblem{};
    return -1;
  }
  return result;
}

template <class R>
int complete_one(R& record, const GivenFields& given, Fit fit, CompletionProblem* problem) {
  // A record inside a list is completed under the caller's given fields and fit, and always
  // completes its own lists.
  Completion completion(given, fit, true, problem);
  return completion.run(record);
}

}  // namespace

int complete_model(Model& m, const GivenFields& given, Fit fit, bool records, CompletionProblem* problem) {
  return complete(m, given, fit, records, problem);
}

int complete_record(TrussTable& r, const GivenFields& given, Fit fit, CompletionProblem* problem) {
  return complete(r, given, fit, true, problem);
}
int complete_record(LoadStep& r, const GivenFields& given, Fit fit, CompletionProblem* problem) {
  return complete(r, given, fit, true, problem);
}
int complete_record(Link& r, const GivenFields& given, Fit fit, CompletionProblem* problem) {
  return complete(r, given, fit, true, problem);
}
int complete_record(ElementGroup& r, const GivenFields& given, Fit fit, CompletionProblem* problem) {
  return complete(r, given, fit, true, problem);
}
int complete_record(Body& r, const GivenFields& given, Fit fit, CompletionProblem* problem) {
  return complete(r, given, fit, true, problem);
}

Model empty_model(int32_t solver_type) {
  // Only solver_type counts as given, so the flags and counts keep the values a new Model starts
  // with, and every place the file holds under them is filled; the result of the completion is not
  // checked.
  Model m;
  m.solver_type = solver_type;
  GivenFields given;
  given.fields.insert(&m.solver_type);
  complete_model(m, given, Fit::kStrict, true, nullptr);
  return m;
}

}  // namespace mkdeck

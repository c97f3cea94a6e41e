// The run-time schema: the description walked once, its member pointers
// turned into the names of the fields they point to.

#include "model/schema.h"

#include <type_traits>
#include <utility>

namespace mkdeck::layout {
namespace {

// Flattens the layout description into run-time schemas, once per owner type. For the Model and
// for each record type, a Builder walks the tuple of description nodes in order and appends one
// FieldEntry per field node, remembering the name of each int32 member pointer so that later
// counts and conditions can be stated by field name. Each block keeps the range of entries it
// covers. Record schemas are built lazily through function-local statics in schema_of, and a list
// entry points at its record's schema. Binder walks an object with the same describe functions to
// collect where each field is held, and ListOps hide the record type behind plain function
// pointers.
template <class R>
const RecordSchema& schema_of();

// Flattens the nodes of one owner (the Model or a record type) into entries.
template <class O>
class Builder {
 public:
  explicit Builder(RecordSchema& out) : out_(out) {}

  template <class... I>
  void items(const std::tuple<I...>& items) {
    // The fold calls the node overload matching each item's type, in tuple order, so entries
    // follow the order of the description.
    std::apply([&](const auto&... item) { (node(item), ...); }, items);
  }

  // Runs once all entries exist and matches by name, so every place of a repeated count name is
  // marked. The cost grows with the square of the number of entries.
  void finish() {
    for (const FieldEntry& f : out_.fields) {
      if (f.count.empty()) continue;
      for (FieldEntry& c : out_.fields) {
        if (c.info->name == f.count) c.is_count = true;
      }
    }
  }

 private:
  template <class M>
  void node(const ScalarNode<O, M>& n) {
    FieldEntry& f = add(n.info);
    if constexpr (std::is_same_v<M, int32_t>) {
      // Remembering the int32 here lets later count and condition nodes turn this member pointer
      // back into its name through name_of.
      ints_.emplace_back(n.member, n.info.name);
      f.codes = codes_of(n.member);
    }
  }
  void node(const CountNode<O>& n) {
    add(n.info);
    ints_.emplace_back(n.member, n.info.name);
  }
  void node(const MagicNode<O>& n) {
    FieldEntry& f = add(n.info);
    // The magic always takes 8 values, replacing the info.slots that add set.
    f.exactly = 8;
    f.prefix = n.prefix;
  }
  template <class T, size_t N>
  void node(const FixedNode<O, T, N>& n) {
    add(n.info).exactly = static_cast<int64_t>(N);
  }
  template <class T, size_t N>
  void node(const SlotsNode<O, T, N>& n) {
    sized(add(n.info), n.size);
  }
  template <class T>
  void node(const ArrayNode<O, T>& n) {
    FieldEntry& f = add(n.info);
    sized(f, n.size);
    if constexpr (std::is_same_v<T, int32_t>) {
      const ElementKinds kinds = elements_of(n.member);
      // Each element kind code is kept as a pointer to its entry in kElementKinds.
      for (int k = 0; k < kinds.count; ++k) f.elements.push_back(&kElementKinds.of(kinds.kinds[static_cast<size_t>(k)]));
    }
  }
  template <class R>
  void node(const ListNode<O, R>& n) {
    FieldEntry& f = add(n.info);
    // The list's length comes from its count field, so exactly is 0. schema_of<R> builds the
    // record's schema here if it does not exist yet.
    f.count = name_of(n.count);
    f.exactly = 0;
    f.record = &schema_of<R>();
    f.member = n.member_name;
    f.record_name = n.record;
    f.list_field = n.list_field;
  }
  template <class... I>
  void node(const WhenNode<O, I...>& n) {
    // The tests are pushed onto when_ for the nested items only. Resizing back to outer pops them,
    // so items after this node do not inherit them, while nested conditions still stack.
    const size_t outer = when_.size();
    tests(n.cond);
    items(n.items);
    when_.resize(outer);
  }
  template <class... I>
  void node(const BlockNode<O, I...>& n) {
    const size_t outer = when_.size();
    // Entries added inside carry this block name. It is cleared afterwards, not restored.
    block_ = n.info.name;
    tests(n.cond);
    BlockEntry b;
    b.info = &n.info;
    // This copy is taken after the block's own tests were pushed, so it holds the enclosing
    // conditions and the block's own.
    b.when = when_;
    b.first = out_.fields.size();
    // Only entries added before this block are searched. Every place named like the first test's
    // field gets opens.
    if (n.info.flag_follows && n.cond.count > 0) {
      const std::string flag = name_of(n.cond.tests[0].field);
      for (FieldEntry& f : out_.fields) {
        if (f.info->name == flag) f.opens = n.info.name;
      }
    }
    items(n.items);
    // end is one past the last entry added by the items, including those under nested When nodes.
    b.end = out_.fields.size();
    out_.blocks.push_back(std::move(b));
    when_.resize(outer);
    block_.clear();
  }

  // The returned reference points into out_.fields and stays valid only until the next push_back,
  // so callers finish with it before adding again.
  FieldEntry& add(const Info& info) {
    FieldEntry f;
    f.info = &info;
    f.block = block_;
    f.when = when_;
    f.exactly = info.slots;
    out_.fields.push_back(std::move(f));
    return out_.fields.back();
  }

  void sized(FieldEntry& f, const Size<O>& size) {
    // With no counting field, the size is a fixed number of values.
    if (size.of == nullptr) {
      f.exactly = size.fixed;
      return;
    }
    f.count = name_of(size.of);
    f.per = size.per;
    f.exactly = 0;
    // When most is left at -1, there is no limit.
    if (size.most != std::numeric_limits<int64_t>::max()) f.most = size.most;
  }

  void tests(const Cond<O>& c) {
    for (int i = 0; i < c.count; ++i) {
      const auto& t = c.tests[static_cast<size_t>(i)];
      when_.push_back(TestEntry{name_of(t.field), t.op, t.value});
    }
  }

  std::string name_of(int32_t O::*member) const {
    // This search covers only the int32 scalars and counts already added, so a field must be
    // described before a count or test names it.
    for (const auto& [m, name] : ints_) {
      if (m == member) return name;
    }
    return "";  // not reached: the description is checked at compile time
  }

  RecordSchema& out_;
  std::vector<std::pair<int32_t O::*, std::string>> ints_;
  // The tests of every enclosing When and Block, outermost first.
  std::vector<TestEntry> when_;
  std::string block_;
};

// Where each field of an object is held, every place of every field in the
// order of the entries.
class Binder : public SeesEveryField {
 public:
  explicit Binder(std::vector<void*>& out) : out_(out) {}
  // The array decays to its first byte.
  void magic(const Info&, char (&bytes)[8]) { out_.push_back(bytes); }
  template <class T>
  void scalar(const Info&, T& value) {
    out_.push_back(&value);
  }
  void scalar(const Info&, int32_t& value, Limit) { out_.push_back(&value); }
  void count(const Info&, int32_t& value) { out_.push_back(&value); }
  template <class T, size_t N>
  void fixed(const Info&, T (&values)[N]) {
    out_.push_back(values);
  }
  template <class T, size_t N>
  void slots(const Info&, T (&values)[N], Count) {
    out_.push_back(values);
  }
  template <class T>
  void array(const Info&, Array<T>& values, Count) {
    out_.push_back(&values);
  }
  template <class R>
  void records(Records<R> list) {
    // The address of the list's RecordList is recorded.
    out_.push_back(&list.list);
  }

 private:
  std::vector<void*>& out_;
};

template <class O>
std::vector<void*> bind_of(O& owner) {
  std::vector<void*> out;
  Binder binder(out);
  // The Model is walked by describe_model, and a record by describe.
  if constexpr (std::is_same_v<O, Model>) {
    describe_model(binder, owner);
  } else {
    describe(binder, owner);
  }
  return out;
}

template <class R>
ListOps ops_of() {
  ListOps ops;
  // The lambdas capture nothing, so they convert to the plain function pointers of ListOps.
  ops.size = [](const void* list) { return static_cast<const RecordList<R>*>(list)->size(); };
  ops.add = [](void* list) -> void* {
    // The pointer returned may be invalidated by a later add if emplace_back reallocates.
    std::vector<R>& records = static_cast<RecordList<R>*>(list)->edit();
    records.emplace_back();
    return &records.back();
  };
  ops.bind = [](void* record) { return bind_of(*static_cast<R*>(record)); };
  ops.complete = [](void* record, const GivenFields& given, Fit fit, CompletionProblem* problem) {
    return mkdeck::complete_record(*static_cast<R*>(record), given, fit, problem);
  };
  return ops;
}

template <class R>
RecordSchema build_record() {
  RecordSchema s;
  // layout_of is chosen by type through std::type_identity.
  const auto& layout = layout_of(std::type_identity<R>{});
  s.type = layout.type;
  s.ops = ops_of<R>();
  Builder<R> builder(s);
  builder.items(layout.items);
  builder.finish();
  return s;
}

template <class R>
const RecordSchema& schema_of() {
  // This is a function-local static, so it is built on first use and its initialisation is
  // thread-safe.
  static const RecordSchema schema = build_record<R>();
  return schema;
}

RecordSchema build_model() {
  // The Model's schema leaves ops as null pointers; only record types get ListOps.
  RecordSchema s;
  s.type = kModelFile.type;
  Builder<Model> builder(s);
  builder.items(kModelFile.items);
  builder.finish();
  return s;
}

}  // namespace

const FieldEntry* RecordSchema::find(const std::string& name) const {
  // This is a linear scan, so the first place of a repeated name is returned.
  for (const FieldEntry& f : fields) {
    if (name == f.info->name) return &f;
  }
  return nullptr;
}

const RecordSchema& model_schema() {
  static const RecordSchema schema = build_model();
  return schema;
}

const std::vector<const CodeSet*>& code_sets() {
  static const std::vector<const CodeSet*> all = {&kLoadStepKinds, &kSolverTypes, &kElementKinds};
  return all;
}

const std::vector<const RecordSchema*>& record_schemas() {
  static const std::vector<const RecordSchema*> all = {&schema_of<TrussTable>(), &schema_of<LoadStep>(),
                                                       &schema_of<Link>(), &schema_of<ElementGroup>(),
                                                       &schema_of<Body>()};
  return all;
}

std::vector<void*> bind_fields(Model& owner) { return bind_of(owner); }
std::vector<void*> bind_fields(TrussTable& owner) { return bind_of(owner); }
std::vector<void*> bind_fields(LoadStep& owner) { return bind_of(owner); }
std::vector<void*> bind_fields(Link& owner) { return bind_of(owner); }
std::vector<void*> bind_fields(ElementGroup& owner) { return bind_of(owner); }
std::vector<void*> bind_fields(Body& owner) { return bind_of(owner); }

// list.record must be set, which holds only for a records entry, because each call goes through
// that record schema's ops.
size_t list_size(const FieldEntry& list, const void* storage) { return list.record->ops.size(storage); }
void* add_record(const FieldEntry& list, void* storage) { return list.record->ops.add(storage); }
std::vector<void*> bind_record(const FieldEntry& list, void* record) { return list.record->ops.bind(record); }
int complete_record(const FieldEntry& list, void* record, const GivenFields& given, Fit fit,
                    CompletionProblem* problem) {
  return list.record->ops.complete(record, given, fit, problem);
}

std::string condition_text(const std::vector<TestEntry>& when) {
  if (when.empty()) return "always";
  std::string text;
  // Each test is joined with " and ". For example, the test {nShell, kAbove, 0} gives "nShell",
  // op_text(kAbove) and "0", separated by spaces.
  for (const TestEntry& t : when) {
    if (!text.empty()) text += " and ";
    text += t.field + " " + op_text(t.op) + " " + std::to_string(t.value);
  }
  return text;
}

std::string codes_text(const std::vector<const CodeName*>& codes) {
  std::string text;
  for (const CodeName* c : codes) {
    if (!text.empty()) text += ", ";
    text += std::to_string(c->value) + " " + c->name;
  }
  return text;
}

std::string codes_text(const CodeSet& set) {
  std::vector<const CodeName*> codes;
  for (const CodeName& c : set.codes) codes.push_back(&c);
  return codes_text(codes);
}

std::string count_text(const FieldEntry& f) {
  // When count is empty, the text is just exactly, for example "1". When per is 3 and count is
  // nNodes, the text is "3 x nNodes". When count is nKukan and most is 11, the text is "nKukan (at
  // most 11)".
  if (f.count.empty()) return std::to_string(f.exactly);
  std::string text = f.per > 1 ? std::to_string(f.per) + " x " + f.count : f.count;
  if (f.most >= 0) text += " (at most " + std::to_string(f.most) + ")";
  return text;
}

}  // namespace mkdeck::layout

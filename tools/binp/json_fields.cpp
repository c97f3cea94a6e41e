/*
 * Binds each JSON object of a model (a block, a record, or the document) to slots that point
 * straight into the Model's storage, then completes and checks what was given when the object
 * ends. bind_blocks and bind_new_record build the slots through bind_slots. The reader fills in
 * each slot's given, order, values and elements, and calls prepare_values before an array's values
 * arrive. finish_record and finish_blocks copy held fixed and slots values into the Model through
 * note_given, run the completion in strict fit, and turn its problem, or a given field the file
 * does not hold, into a message. Scope reads counts and conditions from int32 values already
 * stored in a set of objects.
 */
#include "tools/binp/json_fields.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "model/completion.h"

namespace mkdeck::binp {
namespace {

using layout::FieldEntry;
using layout::Shape;
using layout::Type;

// The slots of an object, one per field (its first place), bound to storage.
void bind_slots(JsonObject& object, const layout::RecordSchema& schema, const std::vector<void*>& storage,
                size_t first, size_t end) {
  object.schema = &schema;
  for (size_t i = first; i < end; ++i) {
    const FieldEntry& e = schema.fields[i];
    // A field can have several places in the schema under one name; only the first gets a slot, so
    // the slot's entry and target are those of that first place.
    if (object.find(e.info->name) != nullptr) continue;  // a further place of a field
    JsonSlot slot;
    slot.entry = &e;
    // storage is indexed like schema.fields, so storage[i] is where the Model holds field i.
    slot.target = storage[i];
    object.slots.push_back(std::move(slot));
  }
}

// Looks fields up by name in the objects of one scope (the blocks of the
// document, or one record).
class Scope {
 public:
  explicit Scope(std::vector<const JsonObject*> objects) : objects_(std::move(objects)) {}

  // The int32 value of the field `name`.
  int32_t value_of(const std::string& name) const {
    // Objects are searched in order and the first holding an int32 scalar or count of that name
    // wins, so an object put first shadows the same name further on.
    for (const JsonObject* o : objects_) {
      const JsonSlot* s = o->find(name);
      if (s != nullptr && s->entry != nullptr && s->entry->info->type == Type::kInt32 &&
          (s->entry->info->shape == Shape::kScalar || s->entry->info->shape == Shape::kCount)) {
        return *static_cast<const int32_t*>(s->target);
      }
    }
    // 0 when no object holds such a field, so a test on a field that is absent sees 0.
    return 0;
  }

  // Whether the tests hold, those of `ignore` aside.
  bool holds(const std::vector<layout::TestEntry>& when, const std::string& ignore = "") const {
    for (const layout::TestEntry& t : when) {
      // finish_blocks passes a list's own count as `ignore`, so only the list's other conditions
      // are tested.
      if (t.field != ignore && !layout::test(value_of(t.field), t.op, t.value)) return false;
    }
    return true;
  }

  // Whether the file holds the field of `slot` in any of its places.
  bool held(const JsonObject& object, const JsonSlot& slot) const {
    for (const FieldEntry& e : object.schema->fields) {
      // True when any place of that name has all its `when` tests holding; a place with no tests
      // always holds.
      if (std::strcmp(e.info->name, slot.name()) == 0 && holds(e.when)) return true;
    }
    return false;
  }

  // The values (records) a field's first place asks for.
  int64_t wanted(const FieldEntry& e) const {
    // With no count field, the place asks for its fixed number of values.
    if (e.count.empty()) return e.exactly;
    // A negative count is taken as 0, then capped by `most` when that is not negative, then
    // multiplied by per: count 5, most 3, per 3 gives 9.
    int64_t things = std::max<int64_t>(value_of(e.count), 0);
    if (e.most >= 0) things = std::min(things, e.most);
    return things * e.per;
  }

 private:
  std::vector<const JsonObject*> objects_;
};

// Puts the values given for fixed and slots fields into the Model (the rest
// of their slots zeros), and tells the completion what was given.
void note_given(JsonObject& object, GivenFields& given) {
  for (JsonSlot& s : object.slots) {
    if (s.entry == nullptr || !s.given) continue;
    // Given fields are keyed by their storage address, the same key the completion uses.
    given.fields.insert(s.target);
    const Shape shape = s.entry->info->shape;
    if (shape != Shape::kFixed && shape != Shape::kSlots) continue;
    const auto copy = [&](auto* values) {
      using T = std::remove_pointer_t<decltype(values)>;
      const std::vector<T>& held = s.template temp_values<T>();
      // The whole slots field is zeroed before the held values are copied over its start: 6 slots
      // with 4 values given leave the last 2 at 0.
      std::fill(values, values + s.entry->info->slots, T{});
      std::copy(held.begin(), held.end(), values);
    };
    switch (s.entry->info->type) {
      case Type::kInt32:
        copy(static_cast<int32_t*>(s.target));
        break;
      case Type::kReal32:
        copy(static_cast<float*>(s.target));
        break;
      case Type::kReal64:
        copy(static_cast<double*>(s.target));
        break;
      default:
        break;
    }
    // The number of values given, for the completion to compare against the count.
    given.lengths[s.target] = s.values;
  }
}

// What a field that does not hold what its count asks for holds, in words.
std::string problem_text(const CompletionProblem& p, const std::string& object_path) {
  // Messages name the object path and the field, as in "header.name".
  const std::string where = object_path + "." + p.field->name;
  switch (p.kind) {
    case CompletionProblem::kNotWhole:
      return where + ": holds " + std::to_string(p.values) + " values, not a multiple of " + std::to_string(p.per);
    case CompletionProblem::kTooMany:
      return where + ": has too many elements";
    case CompletionProblem::kCountDisagrees:
    case CompletionProblem::kArraysDisagree: {
      const char* what = p.field->shape == Shape::kRecords ? "records" : "values";
      std::string asks;
      if (p.count != nullptr) {
        asks = std::string(p.count) + " " + std::to_string(p.count_value) + " asks for";
      } else {
        // Without a count field the message says what the field itself takes, with its own wording
        // for item_val1.
        asks = std::strcmp(p.field->name, "item_val1") == 0 ? "a pressure step takes" : "the field takes";
      }
      return where + ": holds " + std::to_string(p.values) + " " + what + ", " + asks + " " + std::to_string(p.want);
    }
    case CompletionProblem::kNone:
      break;
  }
  return "out of memory";
}

// The first field given that the file does not hold here, or the first
// unknown name, whichever came first. A given array whose count asks for no
// values is no problem when it is empty (and names the count when it is not);
// so is an empty list.
bool check_given(const Scope& scope, const JsonObject& object, std::string& error) {
  // Given slots whose field no place holds under the values now in the scope.
  std::vector<const JsonSlot*> not_held;
  for (const JsonSlot& s : object.slots) {
    if (s.entry != nullptr && s.given && !scope.held(object, s)) not_held.push_back(&s);
  }
  // Sorted by the order their keys came, so the first reported is the earliest in the input.
  std::sort(not_held.begin(), not_held.end(), [](const JsonSlot* a, const JsonSlot* b) { return a->order < b->order; });
  for (const JsonSlot* s : not_held) {
    const FieldEntry& e = *s->entry;
    // An array whose count asks for no values: a count of 0 gives wanted 0.
    const bool counted_none = s->is_values() && !e.count.empty() && scope.wanted(e) == 0;
    // A non-empty array then names its count: "holds 3 values, n 0 asks for 0".
    if (counted_none && s->values != 0) {
      error = object.path + "." + s->name() + ": holds " + std::to_string(s->values) + " values, " + e.count + " " +
              std::to_string(scope.value_of(e.count)) + " asks for 0";
      return false;
    }
    // An empty array under a zero count, or an empty record list, is accepted.
    if (counted_none || (s->is_records() && s->elements == 0)) continue;
    // An unknown name that came before this field is reported instead, by the check after the
    // loop.
    if (object.first_unknown_order >= 0 && object.first_unknown_order < s->order) break;
    error = object.path + ": unknown field \"" + s->name() + "\"";
    return false;
  }
  if (object.first_unknown_order >= 0) {
    error = object.path + ": unknown field \"" + object.first_unknown + "\"";
    return false;
  }
  return true;
}

}  // namespace

// Block slots of the document have no entry, so their name comes from block_name.
const char* JsonSlot::name() const { return entry != nullptr ? entry->info->name : block_name; }

// Needs a slot with an entry; document block slots have none.
bool JsonSlot::is_values() const {
  const Shape s = entry->info->shape;
  return s == Shape::kArray || s == Shape::kFixed || s == Shape::kSlots;
}

bool JsonSlot::is_records() const { return entry->info->shape == Shape::kRecords; }

// Only arrays group values per element; fixed and slots fields count single values.
int64_t JsonSlot::per() const { return entry->info->shape == Shape::kArray ? entry->per : 1; }

JsonSlot* JsonObject::find(std::string_view name) {
  for (JsonSlot& s : slots) {
    if (name == s.name()) return &s;
  }
  return nullptr;
}

// The const overload reuses the non-const search.
const JsonSlot* JsonObject::find(std::string_view name) const { return const_cast<JsonObject*>(this)->find(name); }

void bind_blocks(Model& m, std::vector<JsonObject>& blocks, JsonObject& document) {
  const layout::RecordSchema& schema = layout::model_schema();
  // One storage pointer per schema field, in schema order.
  const std::vector<void*> storage = layout::bind_fields(m);
  blocks.clear();
  blocks.resize(schema.blocks.size());
  document = JsonObject{};
  document.path = "model";
  for (size_t b = 0; b < schema.blocks.size(); ++b) {
    const layout::BlockEntry& entry = schema.blocks[b];
    JsonObject& block = blocks[b];
    block.path = entry.info->name;
    block.block = &entry;
    // A block's slots cover schema fields entry.first up to entry.end.
    bind_slots(block, schema, storage, entry.first, entry.end);
    JsonSlot slot;
    slot.block = b;
    slot.block_name = entry.info->name;
    // The document gets one slot per block, in block order, with no entry.
    document.slots.push_back(std::move(slot));
  }
}

JsonObject bind_new_record(JsonSlot& list, std::string path) {
  JsonObject record;
  record.path = std::move(path);
  record.given = true;
  record.list = list.entry;
  // The record is appended to the list's storage before its fields are bound, using the record's
  // own schema from index 0.
  record.record = layout::add_record(*list.entry, list.target);
  const layout::RecordSchema& schema = *list.entry->record;
  bind_slots(record, schema, layout::bind_record(*list.entry, record.record), 0, schema.fields.size());
  return record;
}

void prepare_values(const std::vector<JsonObject>& blocks, const JsonObject& object, JsonSlot& slot) {
  const FieldEntry& e = *slot.entry;
  // Only arrays are reserved here; fixed and slots values are held in the slot until note_given.
  if (e.info->shape != Shape::kArray) return;
  int64_t want = 0;
  if (!e.count.empty()) {
    // The object comes first, so its own count wins over a block field of the same name.
    std::vector<const JsonObject*> scope = {&object};
    for (const JsonObject& b : blocks) scope.push_back(&b);
    // Capped at 2^26 so that a huge count cannot reserve a huge vector; a count not yet given
    // reads as 0 and reserves nothing.
    want = std::min<int64_t>(Scope(scope).wanted(e), int64_t{1} << 26);
  }
  const auto reserve = [&](auto* array) {
    auto& values = array->edit();
    if (want > 0) values.reserve(static_cast<size_t>(want));
    // The reader appends into the vector slot.vec points to.
    slot.vec = &values;
  };
  switch (e.info->type) {
    case Type::kInt32:
      reserve(static_cast<Array<int32_t>*>(slot.target));
      break;
    case Type::kReal32:
      reserve(static_cast<Array<float>*>(slot.target));
      break;
    case Type::kReal64:
      reserve(static_cast<Array<double>*>(slot.target));
      break;
    default:
      break;
  }
}

bool finish_record(JsonObject& record, std::string& error) {
  GivenFields given;
  note_given(record, given);
  CompletionProblem problem;
  // complete_record returns 1 on success; on anything else `problem` describes the first fault.
  if (layout::complete_record(*record.list, record.record, given, Fit::kStrict, &problem) != 1) {
    error = problem_text(problem, record.path);
    return false;
  }
  // Run after completion, so counts taken from arrays are already in place when conditions are
  // tested.
  return check_given(Scope({&record}), record, error);
}

bool finish_blocks(Model& m, std::vector<JsonObject>& blocks, JsonObject& document, std::string& error) {
  GivenFields given;
  std::vector<const JsonObject*> all;
  for (JsonObject& b : blocks) {
    note_given(b, given);
    // Blocks given as objects, not null, are passed by path.
    if (b.given) given.blocks.insert(b.path);
    all.push_back(&b);
  }
  CompletionProblem problem;
  if (complete_model(m, given, Fit::kStrict, false, &problem) != 1) {
    error = problem_text(problem, problem.block);
    return false;
  }
  // Every block is in scope, read after completion so that filled-in counts take part.
  const Scope scope(all);
  for (const JsonObject& b : blocks) {
    // Records of a list the file does not hold (whatever its count says).
    for (const JsonSlot& s : b.slots) {
      // Records were given for a list whose other conditions fail.
      if (s.is_records() && s.elements > 0 && !scope.holds(s.entry->when, s.entry->count)) {
        error = b.path + "." + s.name() + ": " + s.entry->record_name + "s are in the file only when " +
                layout::condition_text(s.entry->when);
        return false;
      }
    }
    // A block opened by a flag that is 0.
    if (b.any_key && b.block->info->flag_follows && !scope.holds(b.block->when)) {
      error = b.path + ": is in the file only when " + b.block->when.front().field + " is not 0";
      return false;
    }
  }
  // Unknown and unheld fields are checked only after every block passes the condition checks,
  // which decides which error is shown.
  for (const JsonObject& b : blocks) {
    if (!check_given(scope, b, error)) return false;
  }
  // Unknown keys of the document itself are reported last.
  if (document.first_unknown_order >= 0) {
    error = document.path + ": unknown field \"" + document.first_unknown + "\"";
    return false;
  }
  return true;
}

}  // namespace mkdeck::binp

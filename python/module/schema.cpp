// schema(): the run-time schema of the model file as Python values. Every
// field with its kind, value type, values per element, the count that sizes
// it, where the file holds it (conditions over the fields before it), its
// meaning and its deck cards; lists of records with their record's fields.
// A field that holds code numbers gives their set ("codes"), a connectivity
// array the kinds of its elements ("elements"), both as {"name": the set's
// name, "values": [{"value", "name", "card", "meaning"}, ...]}, from which the
// Python module makes its enums; each field of the control block gives the
// value of the example models ("example", model/example_controls.h).

#include "base/codes.h"
#include "model/example_controls.h"
#include "model/schema.h"
#include "python/module/module.h"
#include "tools/binp/layout.h"

namespace mkdeck::python {
namespace {

py::list tests_of(const std::vector<layout::TestEntry>& when) {
  py::list out;
  for (const layout::TestEntry& t : when) out.append(py::make_tuple(t.field, layout::op_text(t.op), t.value));
  return out;
}

// The field's places in a deck as (card, columns) pairs, the columns from the
// deck reader's tables, "(V2)" after those of one dialect.
py::list deck_of(const layout::Deck& deck) {
  py::list out;
  for (const binp::DeckPlace& p : binp::deck_places(deck)) {
    out.append(py::make_tuple(p.card, p.dialect.empty() ? p.columns : p.columns + " (" + p.dialect + ")"));
  }
  return out;
}

py::dict code_set(const char* name, const std::vector<const CodeName*>& codes) {
  py::list values;
  for (const CodeName* c : codes) {
    py::dict v;
    v["value"] = c->value;
    v["name"] = c->name;
    v["card"] = c->card;
    v["meaning"] = c->meaning;
    values.append(v);
  }
  py::dict set;
  set["name"] = name;
  set["values"] = values;
  return set;
}

// The value a field holds at `at` (a scalar, or the values of a fixed field).
py::object value_at(const layout::Info& info, const void* at) {
  auto one = [&](int64_t i) -> py::object {
    switch (info.type) {
      case layout::Type::kInt32: return py::int_(static_cast<const int32_t*>(at)[i]);
      case layout::Type::kReal32: return py::float_(static_cast<double>(static_cast<const float*>(at)[i]));
      case layout::Type::kReal64: return py::float_(static_cast<const double*>(at)[i]);
      default: return py::none();
    }
  };
  if (info.shape == layout::Shape::kScalar) return one(0);
  py::tuple values(static_cast<size_t>(info.slots));
  for (int64_t i = 0; i < info.slots; ++i) values[static_cast<size_t>(i)] = one(i);
  return values;
}

// The example models' control values, where the Model holds them.
struct ExampleControls {
  Model model;
  std::vector<void*> at;
  ExampleControls() {
    set_example_controls(model);
    at = layout::bind_fields(model);
  }
};

// `examples`: where each entry of `schema` is held in the example model
// (the Model's schema), or nullptr (a record's).
py::list fields_of(const layout::RecordSchema& schema, const std::vector<void*>* examples) {
  py::list out;
  for (size_t k = 0; k < schema.fields.size(); ++k) {
    const layout::FieldEntry& e = schema.fields[k];
    const layout::Info& info = *e.info;
    py::dict f;
    f["name"] = info.name;
    f["kind"] = layout::shape_name(info.shape);
    f["type"] = layout::type_name(info.type);
    f["dtype"] = info.type == layout::Type::kByte ? "S8" : info.type == layout::Type::kRecord ? "" : dtype_name(info.type);
    f["block"] = e.block;
    f["when"] = tests_of(e.when);
    f["meaning"] = info.meaning;
    f["deck"] = deck_of(info.deck);
    f["per"] = e.per;
    f["count"] = e.count.empty() ? py::object(py::none()) : py::object(py::str(e.count));
    f["is_count"] = e.is_count;
    if (!e.opens.empty()) f["opens"] = e.opens;
    if (e.most >= 0) f["most"] = e.most;
    if (info.limited) {
      f["limit"] = info.limit.most;
      f["what"] = info.limit.what;
    }
    if (e.codes != nullptr) {
      std::vector<const CodeName*> codes;
      for (const CodeName& c : e.codes->codes) codes.push_back(&c);
      f["codes"] = code_set(e.codes->name, codes);
    }
    if (!e.elements.empty()) f["elements"] = code_set(kElementKinds.name, e.elements);
    if (examples != nullptr && e.block == layout::kControlBlock.info.name) f["example"] = value_at(info, (*examples)[k]);
    switch (info.shape) {
      case layout::Shape::kMagic:
        f["prefix"] = py::bytes(e.prefix);
        f["size"] = info.slots;
        break;
      case layout::Shape::kFixed:
      case layout::Shape::kSlots:
        f["size"] = info.slots;
        break;
      case layout::Shape::kArray:
        if (e.count.empty()) f["exactly"] = e.exactly;
        break;
      case layout::Shape::kRecords:
        f["name"] = e.member;  // the attribute that holds the list
        f["record"] = e.record->type;
        f["record_name"] = e.record_name;
        f["fields"] = fields_of(*e.record, nullptr);
        break;
      default:
        break;
    }
    out.append(f);
  }
  return out;
}

}  // namespace

py::list schema() {
  const ExampleControls examples;
  return fields_of(layout::model_schema(), &examples.at);
}

}  // namespace mkdeck::python

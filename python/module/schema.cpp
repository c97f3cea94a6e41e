// schema(): the run-time schema of the model file as Python values. Every
// field with its kind, value type, values per element, the count that sizes
// it, where the file holds it (conditions over the fields before it), its
// meaning and its deck cards; lists of records with their record's fields.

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

py::list fields_of(const layout::RecordSchema& schema) {
  py::list out;
  for (const layout::FieldEntry& e : schema.fields) {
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
        f["fields"] = fields_of(*e.record);
        break;
      default:
        break;
    }
    out.append(f);
  }
  return out;
}

}  // namespace

py::list schema() { return fields_of(layout::model_schema()); }

}  // namespace mkdeck::python

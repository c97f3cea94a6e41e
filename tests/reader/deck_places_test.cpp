// The deck places of the model file's fields (model/layout.h) against the
// deck reader's tables they name (reader/deck_layout.h): every place names a
// card family that each dialect it states writes, a column of it that a card
// field prints, components the column has, and a column type the field's
// values can be printed in.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/layout.h"
#include "model/schema.h"
#include "reader/deck_layout.h"

namespace mkdeck {
namespace {

using layout::Place;
using reader::Dialect;

std::vector<Dialect> dialects_of(const Place& p) {
  switch (p.dialects) {
    case layout::Dialects::kV1: return {Dialect::kV1};
    case layout::Dialects::kV2: return {Dialect::kV2};
    case layout::Dialects::kBoth: break;
  }
  return {Dialect::kV1, Dialect::kV2};
}

// The values each element of the field holds (3 for node_xyz, 6 for dof).
int64_t values_per_element(const layout::FieldEntry& f) {
  return f.count.empty() ? f.exactly : f.per;
}

// Why the place does not resolve in the dialect, "" when it does.
std::string fault(const layout::FieldEntry& f, const Place& p, Dialect d) {
  if (p.kind == Place::Kind::kTitle) {
    return f.info->type == layout::Type::kInt32 ? "" : "only an int32 chooses the TITLE card";
  }
  const reader::FamilySchema* schema = p.family == nullptr ? nullptr : reader::family_schema(d, p.family);
  if (schema == nullptr) return "no card family of that name";
  if (p.kind == Place::Kind::kCards) {
    return f.info->type == layout::Type::kInt32 && values_per_element(f) == 1 ? "" : "only a count counts cards";
  }
  const int c = p.column == nullptr ? -1 : reader::column_index(*schema, p.column);
  if (c < 0) return "no column of that name";
  const reader::ColumnSchema& column = schema->columns[static_cast<size_t>(c)];
  if (column.source != reader::ColumnSource::kCard) return "a column no card field prints";
  const int last = p.last < 0 ? column.components - 1 : p.last;
  if (p.first < 0 || p.first > last || last >= column.components) return "components the column does not have";
  if (last - p.first + 1 > values_per_element(f)) return "more components than the field has values per element";
  // An integer may be printed in a real field (converted first); a real never
  // in an integer field.
  const bool real = f.info->type == layout::Type::kReal32 || f.info->type == layout::Type::kReal64;
  if (real && column.type == reader::ValueType::kInt32) return "a real field in an integer column";
  return "";
}

std::string name_of(const Place& p, Dialect d) {
  std::string name = p.kind == Place::Kind::kTitle ? "TITLE" : p.family == nullptr ? "?" : p.family;
  if (p.column != nullptr) name += std::string(".") + p.column;
  return name + " (" + std::string(reader::dialect_name(d)) + ")";
}

// Checks the places of every field of the schema and of its records; `seen`
// gets "Type.field" of every field with a place.
void expect_resolved(const layout::RecordSchema& schema, std::set<std::string>& seen) {
  for (const layout::FieldEntry& f : schema.fields) {
    const layout::Deck& deck = f.info->deck;
    for (int i = 0; i < deck.count; ++i) {
      const Place& p = deck.places[static_cast<size_t>(i)];
      seen.insert(schema.type + "." + f.info->name);
      for (Dialect d : dialects_of(p)) {
        EXPECT_EQ(fault(f, p, d), "") << schema.type << "." << f.info->name << " lands in " << name_of(p, d);
      }
    }
    if (f.record != nullptr) expect_resolved(*f.record, seen);
  }
}

TEST(DeckPlaces, EveryPlaceOfEveryFieldNamesTheReadersTables) {
  std::set<std::string> seen;
  expect_resolved(layout::model_schema(), seen);
  // The walk reached every record type's fields.
  for (const char* field : {"Model.solver_type", "Model.node_pairs", "TrussTable.table_points", "LoadStep.item_val1",
                            "Link.dof", "ElementGroup.vel", "Body.body_faces"}) {
    EXPECT_TRUE(seen.count(field)) << field;
  }
}

// The check above finds what a wrong name would be: each of these places
// fails, and says why.
TEST(DeckPlaces, AWrongPlaceIsFound) {
  const layout::RecordSchema& model = layout::model_schema();
  const layout::FieldEntry& node_xyz = *model.find("node_xyz");
  const layout::FieldEntry& n_link = *model.find("nLink");
  const layout::FieldEntry& cntrl_e = *model.find("cntrl_e");
  const struct {
    const layout::FieldEntry& field;
    Place place;
    Dialect dialect;
    const char* why;
  } cases[] = {
      {node_xyz, layout::column("node", "xyz"), Dialect::kV1, "no card family of that name"},
      {node_xyz, layout::column("nodes", "xy"), Dialect::kV1, "no column of that name"},
      {node_xyz, layout::column("rubbers", "nodes"), Dialect::kV1, "no card family of that name"},
      {node_xyz, layout::column("nodes", "xyz", 3), Dialect::kV2, "components the column does not have"},
      {node_xyz, layout::column("nodes", "number"), Dialect::kV2, "a real field in an integer column"},
      {n_link, layout::column("nodes", "xyz"), Dialect::kV1, "more components than the field has values per element"},
      {n_link, layout::column("load_steps", "item_kind"), Dialect::kV1, "a column no card field prints"},
      {cntrl_e, layout::cards("nodes"), Dialect::kV1, "only a count counts cards"},
      {n_link, layout::column("nglk", "count"), Dialect::kV1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault(c.field, c.place, c.dialect), c.why) << c.field.info->name << " " << name_of(c.place, c.dialect);
  }
}

}  // namespace
}  // namespace mkdeck

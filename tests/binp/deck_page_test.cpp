// The deck's cards as binp prints them from the deck reader's tables: the
// places of the model file's fields (the deck column of docs/format.md, the
// Python help) and docs/deck.md, the page of every card, kept current.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "model/layout.h"
#include "model/schema.h"
#include "reader/deck_layout.h"
#include "support/test_support.h"
#include "tools/binp/layout.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::read_file;

std::string places_of(const layout::RecordSchema& schema, const char* field) {
  const layout::FieldEntry* f = schema.find(field);
  return f == nullptr ? "no field " + std::string(field) : deck_places_text(f->info->deck);
}

// Each kind of place, from the reader's columns: fields of one card and of
// several, one-column runs, a component of a column, places of one dialect and
// places whose columns differ between the dialects, counts of cards, the
// TITLE card.
TEST(DeckPlaces, PrintTheColumnsOfTheReadersTables) {
  const layout::RecordSchema& model = layout::model_schema();
  const layout::RecordSchema& step = *layout::record_schemas()[1];
  const layout::RecordSchema& link = *layout::record_schemas()[2];
  const struct {
    const layout::RecordSchema& schema;
    const char* field;
    const char* text;
  } cases[] = {
      {model, "solver_type", "TITLE 6-40"},
      {model, "nNodes", "CNTND 11-20 (`cntnd.count`)"},
      {model, "node_xyz", "NODE 16-30, 31-45, 46-60 (`nodes.xyz`)"},
      {model, "solid_nodes",
       "SOLID 16-25, 26-35, 36-45, 46-55 (`solids.nodes`); RUBB 16-25, 26-35, 36-45, 46-55 (V2, `rubbers.nodes`)"},
      {model, "shell_nodes", "SHELL 16-25, 26-35, 36-45 (`shells.nodes`)"},
      {model, "nGap", "CNTEL 26-35 (V1, `cntel.gap_count`)"},
      {model, "cntrl_e", "CNTRL 16-25 (`cntrl.cntrl_e`); CNTRL 26-35 (`cntrl.cntrl_e_repeat`)"},
      {model, "restart_flag", "CNTRL 7-10 (V1, `cntrl.restart_flag`); CNTRL 6 (V2, `cntrl.restart_flag`)"},
      {model, "prpl2_digits", "PRPL2 11-23 (`prpl2.prpl2_digits`)"},
      {model, "cntrl_digits", "CNTRL 7-9 (V2, `cntrl.cntrl_digits`)"},
      {model, "solid_prop01", "PROPT 31-40 (`solid_propt.prop01`); PROPT 51-60 (V2, `rubber_propt.prop01`)"},
      {model, "nTrussTable", "TRSTB one card per truss table (V2, `truss_tables`)"},
      {model, "nKukan", "KUKAN up to 3 KUKAN pairs per card (`kukan`)"},
      {model, "kukan_value", "KUKAN 6-20, 31-45, 56-70 (`kukan.value`)"},
      {step, "item_val4", "FORCE 61-75 (`force.values[3]`)"},
      {step, "item_node", "FORCE 6-15 (`force.node`); DISP 6-15 (`disp.node`); DIRFC 6-15 (V2, `dirfc.node`)"},
      {link, "nNode", "NPLNK 11-17 (`links.node_count`)"},
      {model, "gap6_word1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(places_of(c.schema, c.field), c.text) << c.field;
}

// A place the reader's tables do not have shows as such, in each dialect that
// lacks it, beside the dialect that has it.
TEST(DeckPlaces, APlaceTheTablesLackShowsAsSuch) {
  constexpr layout::Deck kNoColumn = layout::on(layout::column("nodes", "uvw"));
  constexpr layout::Deck kOneDialect = layout::on(layout::column("rubbers", "nodes"));
  constexpr layout::Deck kNoFamily = layout::on(layout::cards("node").v2());
  EXPECT_EQ(deck_places_text(kNoColumn), "? not in the deck reader's tables (`nodes.uvw`)");
  EXPECT_EQ(deck_places_text(kOneDialect), "? not in the deck reader's tables (V1, `rubbers.nodes`); "
                                           "RUBB 16-25, 26-35, 36-45, 46-55 (V2, `rubbers.nodes`)");
  EXPECT_EQ(deck_places_text(kNoFamily), "? not in the deck reader's tables (V2, `node`)");
  const std::vector<DeckPlace> places = deck_places(kOneDialect);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1].card, "RUBB");
  EXPECT_EQ(places[1].dialect, "V2");
}

std::string deck_page() {
  std::ostringstream out;
  write_deck_page(out);
  return out.str();
}

// docs/deck.md is write_deck_page's output: a change of the reader's tables
// that is not carried into it fails here (and so in CI).
TEST(DeckPage, IsCurrent) {
  const std::string doc = read_file(std::string(MKDECK_SOURCE_DIR) + "/docs/deck.md");
  EXPECT_TRUE(doc == deck_page()) << "docs/deck.md is stale: regenerate it with\n"
                                  << "  build/tests/binp/binp_deck_page > docs/deck.md";
}

// Every card family of both dialects has its section, with the field kinds of
// its items; the TITLE and END cards too.
TEST(DeckPage, HasASectionForEveryCard) {
  const std::string page = deck_page();
  for (int f = 0; f < reader::kFamilyCount; ++f) {
    for (reader::Dialect d : {reader::Dialect::kV1, reader::Dialect::kV2}) {
      const reader::FamilySchema* schema = reader::family_schema(d, static_cast<reader::Family>(f));
      if (schema == nullptr) continue;
      EXPECT_NE(page.find("(`" + std::string(schema->name) + "`)\n"), std::string::npos) << schema->name;
      for (const reader::ColumnSchema& column : schema->columns) {
        EXPECT_NE(page.find("| `" + std::string(column.name) + "` |"), std::string::npos)
            << schema->name << "." << column.name;
      }
    }
  }
  for (const char* line : {"\n## TITLE\n", "\n## END\n", "| 6-40 | 35 | literal | `\" QXv2.0 for OSTERVALE MODELER V11.0\"` |",
                           "| 16-30 | 15 | 1PE15.8 | `xyz[0]` (x) |", "| 16-21 | 6 | I6.6 | `code` |",
                           "| 7-10 | 4 | one of two texts | `restart_flag` (INIT or REST) |",
                           "| 82-90 | 9 | F9.0 | `cntrl_fa` |", "| 6-20 | 15 | E15.7 | `value` (value 1) |"}) {
    EXPECT_NE(page.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace mkdeck::binp::test

// The reader's card layouts are sound: every card's items cover its columns
// one after another with no gap or overlap (the TITLE and END cards' too), and
// every value of every row of a family is written by exactly one item of each
// card (the reader leaves the values it does not write unset, so a gap here
// would be read as garbage); families are found by their names.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "reader/deck_layout.h"

namespace mkdeck::reader {
namespace {

// Builds the failure label from the dialect's name, the family's name and the card's index in the
// family, so the third card of a family ends in " layout 2".
std::string where(Dialect d, const FamilySchema& schema, size_t layout) {
  return std::string(dialect_name(d)) + " " + std::string(schema.name) + " layout " + std::to_string(layout);
}

void expect_items_cover(const CardLayout& card, const std::string& at) {
  EXPECT_LE(card.length, kLongestCard) << at;
  // Columns count from 1, and `next` is the column where the next item has to start, so any gap or
  // overlap between items fails here.
  int next = 1;
  for (const CardItem& item : card.items) {
    EXPECT_EQ(item.first, next) << at << " item " << item.name;
    EXPECT_GT(item.width, 0) << at << " item " << item.name;
    // For an item at column 1 of width 5, `next` becomes 6.
    next = item.first + item.width;
    if (item.kind == ItemKind::kKeyword) {
      EXPECT_EQ(item.first, 1) << at;
      EXPECT_EQ(item.text, card.keyword) << at;
    }
    if (item.kind == ItemKind::kLiteral) {
      EXPECT_EQ(item.text.size(), item.width) << at;
    }
    if (item.kind == ItemKind::kChoice) {
      // A choice item's text has to be exactly twice its width long.
      EXPECT_EQ(item.text.size(), 2u * item.width) << at;
    }
    EXPECT_FALSE(item.kind == ItemKind::kBlank && &item == &card.items.back())
        << at << ": a layout does not end with a blank item (its blanks would be a literal)";
  }
  // After the last item, `next` is one past the card's last column: a card of length 80 ends with
  // `next` at 81, and any other value means the items stop short of the card's end or run past it.
  EXPECT_EQ(next, card.length + 1) << at;
  // A keyword is either empty or exactly five characters.
  EXPECT_EQ(card.keyword.size(), card.keyword.empty() ? 0u : 5u) << at;
}

// Every family of both dialects is checked, and so are each dialect's TITLE card and the single
// END card.
TEST(DeckLayout, ItemsCoverEachCardOnce) {
  for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
    for (int f = 0; f < kFamilyCount; ++f) {
      const FamilySchema* schema = family_schema(d, static_cast<Family>(f));
      // A null schema means the dialect does not write this family.
      if (schema == nullptr) continue;
      ASSERT_FALSE(schema->cards.empty()) << schema->name;
      for (size_t k = 0; k < schema->cards.size(); ++k) {
        const CardLayout& card = schema->cards[k];
        const std::string at = where(d, *schema, k);
        expect_items_cover(card, at);
        // Each card of a family is compared with the family's first card, so all of a family's
        // cards carry one keyword.
        EXPECT_EQ(card.keyword, schema->cards[0].keyword) << at << ": one keyword per family";
      }
    }
    // The END layout takes no dialect, so it is checked once, after the loop.
    expect_items_cover(title_layout(d), std::string(dialect_name(d)) + " TITLE");
  }
  expect_items_cover(end_layout(), "END");
}

// The cards without rows: their tables are keyword and literals, and hold
// the texts the parser reads them by.
TEST(DeckLayout, TitleAndEndTablesSpellTheirCards) {
  const struct {
    const CardLayout& card;
    std::string_view text;
  } cases[] = {
      {title_layout(Dialect::kV1), title_card(Dialect::kV1)},
      {title_layout(Dialect::kV2), title_card(Dialect::kV2)},
      {end_layout(), kEndCard},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const CardItem& item : c.card.items) {
      EXPECT_TRUE(item.kind == ItemKind::kKeyword || item.kind == ItemKind::kLiteral) << c.text;
      // A negative column marks an item that writes no value; the value test requires this of
      // every non-value item.
      EXPECT_LT(item.column, 0) << c.text;
      text += item.text;
    }
    // The items' texts, joined in order, have to be the card's whole text.
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(c.card.rows, 0) << c.text;
  }
  EXPECT_NE(title_card(Dialect::kV1), title_card(Dialect::kV2));
}

// A family is found by its name in the dialects that write it, and nothing
// by another name.
TEST(DeckLayout, FamiliesAreFoundByName) {
  for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
    for (int f = 0; f < kFamilyCount; ++f) {
      const FamilySchema* schema = family_schema(d, static_cast<Family>(f));
      if (schema == nullptr) continue;
      // Looking a family up by name has to return the same table entry as looking it up by its
      // enum.
      EXPECT_EQ(family_schema(d, schema->name), schema) << schema->name;
    }
    EXPECT_EQ(family_schema(d, ""), nullptr);
    EXPECT_EQ(family_schema(d, "NODE"), nullptr);  // a card's keyword is not its family's name
  }
  // Names depend on the dialect: "rubbers" is found only in V2, and "gap_propt" is not found in
  // V2.
  EXPECT_EQ(family_schema(Dialect::kV1, "rubbers"), nullptr);
  EXPECT_EQ(family_schema(Dialect::kV2, "gap_propt"), nullptr);
  EXPECT_NE(family_schema(Dialect::kV2, "rubbers"), nullptr);
}

TEST(DeckLayout, EveryValueWrittenByExactlyOneItem) {
  for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
    for (int f = 0; f < kFamilyCount; ++f) {
      const FamilySchema* schema = family_schema(d, static_cast<Family>(f));
      if (schema == nullptr) continue;
      ASSERT_LE(schema->columns.size(), 16u) << schema->name;
      for (size_t k = 0; k < schema->cards.size(); ++k) {
        const CardLayout& card = schema->cards[k];
        const std::string at = where(d, *schema, k);
        // `operator[]` inserts a zero count for a key not seen yet, so the check below reads 0 for
        // a value that no item writes.
        std::map<std::tuple<int, int, int>, int> written;  // (row, column, component) -> items
        for (const CardItem& item : card.items) {
          const bool value = item.kind == ItemKind::kInteger || item.kind == ItemKind::kZeroFilled ||
                             item.kind == ItemKind::kExponent || item.kind == ItemKind::kScaled ||
                             item.kind == ItemKind::kFixed || item.kind == ItemKind::kChoice;
          // Only items that write a value may carry a column; every other kind must have a
          // negative one.
          EXPECT_EQ(value, item.column >= 0) << at << " item " << item.name;
          if (!value) continue;
          ASSERT_LT(static_cast<size_t>(item.column), schema->columns.size()) << at;
          const ColumnSchema& column = schema->columns[static_cast<size_t>(item.column)];
          EXPECT_EQ(column.source, ColumnSource::kCard) << at << " item " << item.name;
          EXPECT_LT(item.component, column.components) << at << " item " << item.name;
          EXPECT_LT(item.row, card.rows) << at << " item " << item.name;
          const bool integer = item.kind == ItemKind::kInteger || item.kind == ItemKind::kZeroFilled ||
                               item.kind == ItemKind::kChoice;
          // The integer kinds have to land in int32 columns, and the real kinds in columns of any
          // other type.
          EXPECT_EQ(integer, column.type == ValueType::kInt32) << at << " item " << item.name;
          ++written[{item.row, item.column, item.component}];
        }
        for (int row = 0; row < card.rows; ++row) {
          for (size_t c = 0; c < schema->columns.size(); ++c) {
            const ColumnSchema& column = schema->columns[c];
            for (int component = 0; component < column.components; ++component) {
              const int n = written[{row, static_cast<int>(c), component}];
              // Each component of a card-sourced column needs exactly one writer in every row, and
              // other columns none; a card-sourced column of 3 components on a card of 2 rows
              // needs 6 counts of 1.
              EXPECT_EQ(n, column.source == ColumnSource::kCard ? 1 : 0)
                  << at << " row " << row << " " << column.name << "[" << component << "]";
            }
          }
        }
      }
    }
  }
}

TEST(DeckLayout, FamiliesAreNamedOnceAndParentsComeFirst) {
  for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
    std::set<std::string_view> names;
    for (int f = 0; f < kFamilyCount; ++f) {
      const FamilySchema* schema = family_schema(d, static_cast<Family>(f));
      if (schema == nullptr) continue;
      EXPECT_EQ(schema->family, static_cast<Family>(f));
      // `insert` returns false for a duplicate, so a family name that repeats within a dialect
      // fails here.
      EXPECT_TRUE(names.insert(schema->name).second) << schema->name;
      std::set<std::string_view> columns;
      for (size_t c = 0; c < schema->columns.size(); ++c) {
        const ColumnSchema& column = schema->columns[c];
        EXPECT_TRUE(columns.insert(column.name).second) << schema->name << "." << column.name;
        EXPECT_FALSE(column.meaning.empty()) << schema->name << "." << column.name;
        // The parser sets a child's parent row in its first column.
        if (column.source == ColumnSource::kParent) {
          EXPECT_EQ(c, 0u) << schema->name;
          EXPECT_EQ(column.type, ValueType::kInt32) << schema->name;
        }
      }
      // A family is a child exactly when its first column comes from the parent, and a parent of
      // `kCntnd` marks a family that has none.
      const bool child = !schema->columns.empty() && schema->columns[0].source == ColumnSource::kParent;
      EXPECT_EQ(child, schema->parent != Family::kCntnd) << schema->name;
    }
  }
}

}  // namespace
}  // namespace mkdeck::reader

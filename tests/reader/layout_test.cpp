// The reader's card layouts are sound: every card's items cover its columns
// one after another with no gap or overlap, and every value of every row of
// a family is written by exactly one item of each card (the reader leaves the
// values it does not write unset, so a gap here would be read as garbage).

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "reader/deck_layout.h"

namespace mkdeck::reader {
namespace {

std::string where(Dialect d, const FamilySpec& spec, size_t layout) {
  return std::string(dialect_name(d)) + " " + std::string(spec.name) + " layout " + std::to_string(layout);
}

TEST(DeckLayout, ItemsCoverEachCardOnce) {
  for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
    for (int f = 0; f < kFamilyCount; ++f) {
      const FamilySpec* spec = family_spec(d, static_cast<Family>(f));
      if (spec == nullptr) continue;
      ASSERT_FALSE(spec->cards.empty()) << spec->name;
      for (size_t k = 0; k < spec->cards.size(); ++k) {
        const CardLayout& card = spec->cards[k];
        const std::string at = where(d, *spec, k);
        EXPECT_LE(card.length, kLongestCard) << at;
        int next = 1;
        for (const CardItem& item : card.items) {
          EXPECT_EQ(item.first, next) << at << " item " << item.name;
          EXPECT_GT(item.width, 0) << at << " item " << item.name;
          next = item.first + item.width;
          if (item.kind == ItemKind::kKeyword) {
            EXPECT_EQ(item.first, 1) << at;
            EXPECT_EQ(item.text, card.keyword) << at;
          }
          if (item.kind == ItemKind::kLiteral) {
            EXPECT_EQ(item.text.size(), item.width) << at;
          }
          if (item.kind == ItemKind::kChoice) {
            EXPECT_EQ(item.text.size(), 2u * item.width) << at;
          }
          EXPECT_FALSE(item.kind == ItemKind::kBlank && &item == &card.items.back())
              << at << ": a layout does not end with a blank item (its blanks would be a literal)";
        }
        EXPECT_EQ(next, card.length + 1) << at;
        EXPECT_EQ(card.keyword.size(), card.keyword.empty() ? 0u : 5u) << at;
        EXPECT_EQ(card.keyword, spec->cards[0].keyword) << at << ": one keyword per family";
      }
    }
  }
}

TEST(DeckLayout, EveryValueWrittenByExactlyOneItem) {
  for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
    for (int f = 0; f < kFamilyCount; ++f) {
      const FamilySpec* spec = family_spec(d, static_cast<Family>(f));
      if (spec == nullptr) continue;
      ASSERT_LE(spec->columns.size(), 16u) << spec->name;
      for (size_t k = 0; k < spec->cards.size(); ++k) {
        const CardLayout& card = spec->cards[k];
        const std::string at = where(d, *spec, k);
        std::map<std::tuple<int, int, int>, int> written;  // (row, column, component) -> items
        for (const CardItem& item : card.items) {
          const bool value = item.kind == ItemKind::kInteger || item.kind == ItemKind::kZeroFilled ||
                             item.kind == ItemKind::kExponent || item.kind == ItemKind::kScaled ||
                             item.kind == ItemKind::kFixed || item.kind == ItemKind::kChoice;
          EXPECT_EQ(value, item.column >= 0) << at << " item " << item.name;
          if (!value) continue;
          ASSERT_LT(static_cast<size_t>(item.column), spec->columns.size()) << at;
          const ColumnSpec& column = spec->columns[static_cast<size_t>(item.column)];
          EXPECT_EQ(column.source, ColumnSource::kCard) << at << " item " << item.name;
          EXPECT_LT(item.component, column.components) << at << " item " << item.name;
          EXPECT_LT(item.row, card.rows) << at << " item " << item.name;
          const bool integer = item.kind == ItemKind::kInteger || item.kind == ItemKind::kZeroFilled ||
                               item.kind == ItemKind::kChoice;
          EXPECT_EQ(integer, column.type == ValueType::kInt32) << at << " item " << item.name;
          ++written[{item.row, item.column, item.component}];
        }
        for (int row = 0; row < card.rows; ++row) {
          for (size_t c = 0; c < spec->columns.size(); ++c) {
            const ColumnSpec& column = spec->columns[c];
            for (int component = 0; component < column.components; ++component) {
              const int n = written[{row, static_cast<int>(c), component}];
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
      const FamilySpec* spec = family_spec(d, static_cast<Family>(f));
      if (spec == nullptr) continue;
      EXPECT_EQ(spec->family, static_cast<Family>(f));
      EXPECT_TRUE(names.insert(spec->name).second) << spec->name;
      std::set<std::string_view> columns;
      for (size_t c = 0; c < spec->columns.size(); ++c) {
        const ColumnSpec& column = spec->columns[c];
        EXPECT_TRUE(columns.insert(column.name).second) << spec->name << "." << column.name;
        EXPECT_FALSE(column.meaning.empty()) << spec->name << "." << column.name;
        // The parser sets a child's parent row in its first column.
        if (column.source == ColumnSource::kParent) {
          EXPECT_EQ(c, 0u) << spec->name;
          EXPECT_EQ(column.type, ValueType::kInt32) << spec->name;
        }
      }
      const bool child = !spec->columns.empty() && spec->columns[0].source == ColumnSource::kParent;
      EXPECT_EQ(child, spec->parent != Family::kCntnd) << spec->name;
    }
  }
}

}  // namespace
}  // namespace mkdeck::reader

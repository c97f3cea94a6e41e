// The deck as the reader sees it: every card family, the arrays (columns) its
// rows fill, and the column layout of each of its cards, item by item.
//
// This is the one description of the deck's cards that the rest reads: the
// parser reads each field by it, the comparison (binp diff) names fields by
// it, the Python module documents its arrays from it, the model file's
// description names where each field lands by its family and column names
// (model/layout.h), and binp layout prints the columns of those places and
// the page of every card (docs/deck.md) from it. It depends on nothing of the
// card writers, so that reading a deck checks them; a test holds every
// writer's cards to these layouts item by item.
//
// A family's rows are the entities its cards carry: one row per card (a NODE
// card is one node), except KUKAN, whose cards carry one to three pairs, one
// row each. Families whose cards belong to a card before them (the TBLLD and
// item cards of a load step, the PLNK cards of a link, the CSURF cards of a
// body, the point cards of a truss table) have a column holding the 0-based
// row of that parent (`step_index`, `link_index`, `body_index`,
// `table_index`). Node references are the node numbers as the cards print
// them (1-based).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/codes.h"

namespace mkdeck::reader {

// The deck dialect, by the code its model file's dialect word holds.
using Dialect = mkdeck::SolverType;

// Every card family, in deck order.
enum class Family : uint8_t {
  kCntnd,
  kNodes,
  kCntel,
  kSolids,
  kRubbers,
  kShells,
  kGaps,
  kTrusses,
  kCntrl,
  kCntr2,
  kCntr3,
  kPrplt,
  kPrpl2,
  kCntlp,
  kCntpr,
  kSolidPropt,
  kShellPropt,
  kGapPropt,
  kRubberPropt,
  kTrussPropt,
  kTrussTables,
  kTrussPoints,
  kKukan,
  kNgld,
  kLoadSteps,
  kTblld,
  kForce,
  kDisp,
  kPress,
  kDirfc,
  kNglk,
  kLinks,
  kPlnk,
  kVel,
  kSplnk,
  kNbody,
  kBodies,
  kCsurf,
  kCbody,
};
inline constexpr int kFamilyCount = static_cast<int>(Family::kCbody) + 1;

enum class ValueType : uint8_t { kInt32, kReal64 };

// Where a column's values come from.
enum class ColumnSource : uint8_t {
  kCard,     // fields of the family's cards
  kParent,   // the 0-based row of the card this one belongs to
  kDerived,  // decided by the reader (a load step's item kind)
};

struct ColumnSchema {
  std::string_view name;
  ValueType type;
  uint8_t components;  // values per row
  ColumnSource source;
  std::string_view meaning;
};

enum class ItemKind : uint8_t {
  kKeyword,     // the card's keyword, columns 1-5
  kLiteral,     // fixed text
  kBlank,       // blanks
  kInteger,     // Iw
  kZeroFilled,  // Iw.m
  kExponent,    // Ew.d
  kScaled,      // 1PEw.d
  kFixed,       // Fw.d
  kChoice,      // one of two texts of equal width, read as 0 or 1
};

// One item of a card layout. Value items name the column (and component, and
// for KUKAN the row within the card) their value goes to.
struct CardItem {
  uint8_t first;  // first column, 1-based
  uint8_t width;
  ItemKind kind;
  uint8_t digits;         // d of Ew.d, 1PEw.d and Fw.d; m of Iw.m
  std::string_view text;  // keyword, literal, or the two choices ("INIT" "REST")
  int8_t column;          // value items: index into the family's columns
  uint8_t component;
  uint8_t row;
  std::string_view name;  // the field's name in messages
  // Real fields: the solver reads this one into a real64 (the PRPLT real and
  // the truss table points), every other one into a real32.
  bool real64 = false;
};

struct CardLayout {
  std::string_view keyword;  // columns 1-5 ("NODE "); empty for the point cards
  uint8_t length;            // characters before CR LF
  uint8_t rows;              // rows the card adds to its family
  std::span<const CardItem> items;
};

struct FamilySchema {
  Family family;
  std::string_view name;    // "nodes", "solid_propt"
  std::string_view card;    // the cards' name in messages ("NODE", "PROPT kind 2")
  std::string_view entity;  // what a row is, for naming one ("node", "solid")
  bool single;              // one card in a deck (CNTND, CNTRL, ...)
  Family parent;            // for families with a parent column
  std::span<const ColumnSchema> columns;
  // The card layouts: one, or three for KUKAN (three, two and one pairs).
  std::span<const CardLayout> cards;
  std::string_view meaning;
};

// The family as the dialect writes it; nullptr when the dialect has no such
// cards (RUBB in V1, the gap PROPT in V2, ...).
const FamilySchema* family_schema(Dialect dialect, Family family);

// The family of that name ("nodes", "solid_propt") as the dialect writes it;
// nullptr when the dialect has none of that name.
const FamilySchema* family_schema(Dialect dialect, std::string_view name);

// Index of a column of the family by name, -1 when there is none.
int column_index(const FamilySchema& schema, std::string_view name);

// "V1", "V2".
std::string_view dialect_name(Dialect dialect);

// The two cards that carry no rows, the first and the last of every deck:
// the TITLE card of each dialect (its keyword, then the release text the deck
// is written for) and the END card. Their items are keyword and literals.
const CardLayout& title_layout(Dialect dialect);
const CardLayout& end_layout();

// The TITLE card of each dialect (40 characters): the text of title_layout.
std::string_view title_card(Dialect dialect);

// The END card: "END  ".
inline constexpr std::string_view kEndCard = "END  ";

// The edit descriptor of a number field as the solver's format states it:
// "I10", "I6.6", "E15.8", "1PE10.3", "F9.0"; empty for the other items.
std::string edit_descriptor(const CardItem& item);

// The longest card of the deck (CNTRL, nine-value PROPT).
inline constexpr int kLongestCard = 110;

}  // namespace mkdeck::reader

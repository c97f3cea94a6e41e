// The material property cards: PROPT, one per element, in every form, and the
// V2 truss tables (a TRSTB card, then one card per table point).
//
// Every PROPT card has one shape: "PROPT" in columns 1-5, the element's codes in
// columns 6-9, the element kind digit in column 10, the PROPT number in columns
// 11-20, then the property values in ten-column fields. The forms differ only in
// columns 6-9, the kind digit and the values.
#include <cstddef>
#include <cstdint>

#include "base/codes.h"
#include "deck/card.h"
#include "deck/cards.h"
#include "deck/parallel_cards.h"

namespace mkdeck {
namespace {

// Material properties take few distinct values, so every value column keeps a
// memory of the texts it has printed: one per column, 1PE10.3.
struct ColumnMemos {
  ScaledFieldMemo column[9] = {{10, 3}, {10, 3}, {10, 3}, {10, 3}, {10, 3},
                               {10, 3}, {10, 3}, {10, 3}, {10, 3}};
  ScaledFieldMemo& operator[](int k) { return column[k]; }
};

// Writes PROPT cards 1 to `count`: `codes(card, i)` fills columns 6-9 and
// `values(card, i, memo)` the fields from column 21 on for element i (0-based).
template <class Codes, class Values>
void write_propt_cards(DeckOutput& deck, int32_t count, ElementKind kind, Codes codes, Values values,
                       int32_t& status) {
  status = 0;
  put_cards(deck, count, [](int64_t) { return ColumnMemos{}; },
            [&](Card& card, int64_t i, ColumnMemos& memo) {
              const size_t e = static_cast<size_t>(i);
              card.keyword("PROPT");
              codes(card, e);
              card.integer(1, code(kind)).integer(10, static_cast<int32_t>(i + 1));
              values(card, e, memo);
            }, status);
}

// The nine-value card of solids and shells: column 7 holds the group (V2) or is
// blank (V1); the values go out in the order of the card's fields, nine
// arrays from column 21 on.
struct NineValues {
  const int32_t* code1;
  const int32_t* group;  // null: column 7 blank
  const int32_t* code2;
  const int32_t* prop07;
  const float* field[9];
};

void write_nine_value_propt(DeckOutput& deck, int32_t count, ElementKind kind, const NineValues& e,
                            int32_t& status) {
  write_propt_cards(
      deck, count, kind,
      [&](Card& card, size_t i) {
        card.integer(1, e.code1[i]);
        if (e.group != nullptr) {
          card.integer(1, e.group[i]);
        } else {
          card.blank(1);
        }
        card.integer(1, e.code2[i]).integer(1, e.prop07[i]);
      },
      [&](Card& card, size_t i, ColumnMemos& memo) {
        card.scaled(10, 3, e.field[0][i], memo[0])
            .scaled(10, 3, e.field[1][i], memo[1])
            .scaled(10, 3, e.field[2][i], memo[2])
            .scaled(10, 3, e.field[3][i], memo[3])
            .scaled(10, 3, e.field[4][i], memo[4])
            .scaled(10, 3, e.field[5][i], memo[5])
            .scaled(10, 3, e.field[6][i], memo[6])
            .scaled(10, 3, e.field[7][i], memo[7])
            .scaled(10, 3, e.field[8][i], memo[8]);
      },
      status);
}

// V1: properties 02, 01, 06, 03, 04, 05, 08, 09, 10 in columns 21-110.
NineValues nine_values(const ElementProperties& e) {
  return {.code1 = e.code1,
          .group = nullptr,
          .code2 = e.code2,
          .prop07 = e.prop07,
          .field = {e.prop02, e.prop01, e.prop06, e.prop03, e.prop04, e.prop05, e.prop08, e.prop09, e.prop10}};
}

// V2: properties 02, 01, 06, 03, 04, 05, 11, 12, 10 in columns 21-110.
NineValues nine_values(const ElementPropertiesV2& e) {
  return {.code1 = e.code1,
          .group = e.group,
          .code2 = e.code2,
          .prop07 = e.prop07,
          .field = {e.prop02, e.prop01, e.prop06, e.prop03, e.prop04, e.prop05, e.prop11, e.prop12, e.prop10}};
}

}  // namespace

void write_propt_solid(DeckOutput& deck, const ElementProperties& solids, int32_t& status) {
  write_nine_value_propt(deck, solids.count, ElementKind::kSolid, nine_values(solids), status);
}

void write_propt_shell(DeckOutput& deck, const ElementProperties& shells, int32_t& status) {
  write_nine_value_propt(deck, shells.count, ElementKind::kShell, nine_values(shells), status);
}

void write_propt_solid_v2(DeckOutput& deck, const ElementPropertiesV2& solids, int32_t& status) {
  write_nine_value_propt(deck, solids.count, ElementKind::kSolid, nine_values(solids), status);
}

void write_propt_shell_v2(DeckOutput& deck, const ElementPropertiesV2& shells, int32_t& status) {
  write_nine_value_propt(deck, shells.count, ElementKind::kShell, nine_values(shells), status);
}

// Columns 6-9: two blanks, "0", a blank; then the three gap values and value 4.
void write_propt_gap(DeckOutput& deck, const GapProperties& gaps, int32_t& status) {
  write_propt_cards(
      deck, gaps.count, ElementKind::kGap, [](Card& card, size_t) { card.blank(2).literal("0").blank(1); },
      [&](Card& card, size_t i, ColumnMemos& memo) {
        card.scaled(10, 3, gaps.gap_values[3 * i], memo[0])
            .scaled(10, 3, gaps.gap_values[3 * i + 1], memo[1])
            .scaled(10, 3, gaps.gap_values[3 * i + 2], memo[2])
            .scaled(10, 3, gaps.gap_value4[i], memo[3]);
      },
      status);
}

// Columns 6-9: code1, group, "0", a blank; the values go out as properties 03,
// 04, 06, 01, twenty blank columns, 11, 12.
void write_propt_rubber(DeckOutput& deck, const RubberProperties& rubbers, int32_t& status) {
  const RubberProperties& r = rubbers;
  write_propt_cards(
      deck, r.count, ElementKind::kRubber,
      [&](Card& card, size_t i) { card.integer(1, r.code1[i]).integer(1, r.group[i]).literal("0").blank(1); },
      [&](Card& card, size_t i, ColumnMemos& memo) {
        card.scaled(10, 3, r.prop03[i], memo[0])
            .scaled(10, 3, r.prop04[i], memo[1])
            .scaled(10, 3, r.prop06[i], memo[2])
            .scaled(10, 3, r.prop01[i], memo[3])
            .blank(20)
            .scaled(10, 3, r.prop11[i], memo[4])
            .scaled(10, 3, r.prop12[i], memo[5]);
      },
      status);
}

// Columns 6-9: the four-column truss code; no values.
void write_propt_truss(DeckOutput& deck, const TrussProperties& trusses, int32_t& status) {
  write_propt_cards(
      deck, trusses.count, ElementKind::kTruss, [&](Card& card, size_t i) { card.integer(4, trusses.codes[i]); },
      [](Card&, size_t, ColumnMemos&) {}, status);
}

// The TRSTB card is written whatever the point count; each point card holds a
// and b of one point, from their 8-byte values.
void write_trstb(DeckOutput& deck, int32_t table_number, int32_t point_count, Real64Values points,
                 int32_t& status) {
  status = 0;
  Card trstb;
  trstb.keyword("TRSTB").integer(5, table_number).integer(5, point_count);
  if (!put_card(deck, trstb, status)) return;
  put_cards(deck, point_count, [&](Card& point, int64_t k) {
    const size_t a = 2 * static_cast<size_t>(k);
    point.scaled(15, 8, points[a]).scaled(15, 8, points[a + 1]);
  }, status);
}

}  // namespace mkdeck

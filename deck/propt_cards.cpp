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

// The ten property arrays of a solid or shell; property 7 is an integer.
struct Properties {
  const float *p1, *p2, *p3, *p4, *p5, *p6;
  const int32_t* p7;
  const float *p8, *p9, *p10;
};

// The nine-value card of solids and shells: column 7 holds the group (V2) or is
// blank (V1, `group` null); the values go out as properties 2, 1, 6, 3, 4, 5, 8, 9, 10.
void write_nine_value_propt(DeckOutput& deck, int32_t count, ElementKind kind, const int32_t* code1,
                            const int32_t* group, const int32_t* code2, const Properties& p,
                            int32_t& status) {
  write_propt_cards(
      deck, count, kind,
      [&](Card& card, size_t i) {
        card.integer(1, code1[i]);
        if (group != nullptr) {
          card.integer(1, group[i]);
        } else {
          card.blank(1);
        }
        card.integer(1, code2[i]).integer(1, p.p7[i]);
      },
      [&](Card& card, size_t i, ColumnMemos& memo) {
        card.scaled(10, 3, p.p2[i], memo[0])
            .scaled(10, 3, p.p1[i], memo[1])
            .scaled(10, 3, p.p6[i], memo[2])
            .scaled(10, 3, p.p3[i], memo[3])
            .scaled(10, 3, p.p4[i], memo[4])
            .scaled(10, 3, p.p5[i], memo[5])
            .scaled(10, 3, p.p8[i], memo[6])
            .scaled(10, 3, p.p9[i], memo[7])
            .scaled(10, 3, p.p10[i], memo[8]);
      },
      status);
}

}  // namespace

void write_propt_solid(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* code2,
                       const float* p1, const float* p2, const float* p3, const float* p4,
                       const float* p5, const float* p6, const int32_t* p7, const float* p8,
                       const float* p9, const float* p10, int32_t& status) {
  write_nine_value_propt(deck, count, ElementKind::kSolid, code1, nullptr, code2,
                         {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10}, status);
}

void write_propt_shell(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* code2,
                       const float* p1, const float* p2, const float* p3, const float* p4,
                       const float* p5, const float* p6, const int32_t* p7, const float* p8,
                       const float* p9, const float* p10, int32_t& status) {
  write_nine_value_propt(deck, count, ElementKind::kShell, code1, nullptr, code2,
                         {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10}, status);
}

void write_propt_solid_v2(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* group,
                          const int32_t* code2, const float* p1, const float* p2,
                          const float* p3, const float* p4, const float* p5, const float* p6,
                          const int32_t* p7, const float* p8, const float* p9,
                          const float* p10, int32_t& status) {
  write_nine_value_propt(deck, count, ElementKind::kSolid, code1, group, code2,
                         {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10}, status);
}

void write_propt_shell_v2(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* group,
                          const int32_t* code2, const float* p1, const float* p2,
                          const float* p3, const float* p4, const float* p5, const float* p6,
                          const int32_t* p7, const float* p8, const float* p9,
                          const float* p10, int32_t& status) {
  write_nine_value_propt(deck, count, ElementKind::kShell, code1, group, code2,
                         {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10}, status);
}

// Columns 6-9: two blanks, "0", a blank; then the three gap values and value 4.
void write_propt_gap(DeckOutput& deck, int32_t count, const float* gap_values, const float* gap_value4,
                     int32_t& status) {
  write_propt_cards(
      deck, count, ElementKind::kGap, [](Card& card, size_t) { card.blank(2).literal("0").blank(1); },
      [&](Card& card, size_t i, ColumnMemos& memo) {
        card.scaled(10, 3, gap_values[3 * i], memo[0])
            .scaled(10, 3, gap_values[3 * i + 1], memo[1])
            .scaled(10, 3, gap_values[3 * i + 2], memo[2])
            .scaled(10, 3, gap_value4[i], memo[3]);
      },
      status);
}

// Columns 6-9: code1, group, "0", a blank; the values go out as 1, 2, 4, 3,
// twenty blank columns, 5, 6.
void write_propt_rubber(DeckOutput& deck, int32_t count, const int32_t* code1, const int32_t* group,
                        const float* r1, const float* r2, const float* r3, const float* r4,
                        const float* r5, const float* r6, int32_t& status) {
  write_propt_cards(
      deck, count, ElementKind::kRubber,
      [&](Card& card, size_t i) {
        card.integer(1, code1[i]).integer(1, group[i]).literal("0").blank(1);
      },
      [&](Card& card, size_t i, ColumnMemos& memo) {
        card.scaled(10, 3, r1[i], memo[0])
            .scaled(10, 3, r2[i], memo[1])
            .scaled(10, 3, r4[i], memo[2])
            .scaled(10, 3, r3[i], memo[3])
            .blank(20)
            .scaled(10, 3, r5[i], memo[4])
            .scaled(10, 3, r6[i], memo[5]);
      },
      status);
}

// Columns 6-9: the four-column truss code; no values.
void write_propt_truss(DeckOutput& deck, int32_t count, const int32_t* codes, int32_t& status) {
  write_propt_cards(
      deck, count, ElementKind::kTruss, [&](Card& card, size_t i) { card.integer(4, codes[i]); },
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

// The analysis control cards: CNTRL (V1 "CNTRL INIT"/"CNTRL REST", V2 with the
// restart flag as its first digit), CNTR2, CNTR3, and CNTPR.
#include <cstdint>

#include "deck/card.h"
#include "deck/cards.h"

namespace mkdeck {
namespace {

// Columns 11-110 of the CNTRL card, the same in both dialects. `e` fills
// columns 16-25 and again 26-35.
void put_cntrl_columns(Card& card, int32_t i3, int32_t i2, float e, float e3, int32_t i10,
                       int32_t i8, int32_t d1, int32_t d2, float fa, float fb, float fc) {
  card.integer(3, i3)
      .integer(2, i2)
      .exponent(10, 3, e)
      .exponent(10, 3, e)
      .exponent(10, 3, e3)
      .integer(10, i10)
      .integer(8, i8)
      .blank(15)
      .literal("1")
      .integer(1, d1)
      .integer(1, d2)
      .fixed(9, 0, fa)
      .fixed(10, 0, fb)
      .fixed(10, 3, fc);
}

// Columns 1-30 of the CNTR2 card, the same in both dialects.
void put_cntr2_columns(Card& card, float r2, int32_t i1, int32_t i2, int32_t i3, int32_t i4) {
  card.keyword("CNTR2").fixed(10, 3, r2).integer(5, i1).integer(3, i2).integer(3, i3).integer(4, i4);
}

// The CNTR3 card shows entries 1 to 3 before entries 4 to 6.
bool put_cntr3(DeckOutput& deck, const int32_t* first3, const int32_t* last3, int32_t i7, int32_t i8,
               int32_t& status) {
  Card card;
  card.keyword("CNTR3").blank(5);
  for (int k = 0; k < 3; ++k) card.integer(5, first3[k]);
  for (int k = 0; k < 3; ++k) card.integer(5, last3[k]);
  card.integer(5, i7).integer(5, i8);
  return put_card(deck, card, status);
}

}  // namespace

void write_cntrl(DeckOutput& deck, int32_t restart, int32_t i3, int32_t i2, float e, float e3, int32_t i10,
                 int32_t i8, int32_t d1, int32_t d2, float fa, float fb, float fc, float r2,
                 int32_t c2_i1, int32_t c2_i2, int32_t c2_i3, int32_t c2_i4,
                 const int32_t* cntr3_last3, const int32_t* cntr3_first3, int32_t c3_i7,
                 int32_t c3_i8, int32_t& status) {
  status = 0;
  Card cntrl;
  cntrl.keyword(restart == 0 ? "CNTRL INIT" : "CNTRL REST");
  put_cntrl_columns(cntrl, i3, i2, e, e3, i10, i8, d1, d2, fa, fb, fc);
  if (!put_card(deck, cntrl, status)) return;

  Card cntr2;
  put_cntr2_columns(cntr2, r2, c2_i1, c2_i2, c2_i3, c2_i4);
  if (!put_card(deck, cntr2, status)) return;

  put_cntr3(deck, cntr3_first3, cntr3_last3, c3_i7, c3_i8, status);
}

// The V2 CNTRL card prints constants where V1 has cntrl_i2 + 1 (0), cntrl_e3
// (1.0), cntrl_d1 (0) and cntrl_fb (3000.0).
void write_cntrl_v2(DeckOutput& deck, int32_t restart, const int32_t* digits, int32_t i3, float e, int32_t i10,
                    int32_t i8, int32_t d2, float fa, float fc, float r2, int32_t c2_i1,
                    int32_t c2_i2, int32_t c2_i3, int32_t c2_i4, int32_t c2_i5,
                    const int32_t* cntr3_last3, const int32_t* cntr3_first3, int32_t c3_i7,
                    int32_t c3_i8, int32_t& status) {
  status = 0;
  Card cntrl;
  cntrl.keyword("CNTRL")
      .integer(1, restart)
      .integer(1, digits[0])
      .integer(1, digits[1])
      .integer(1, digits[2])
      .blank(1);
  put_cntrl_columns(cntrl, i3, 0, e, 1.0f, i10, i8, 0, d2, fa, 3000.0f, fc);
  if (!put_card(deck, cntrl, status)) return;

  Card cntr2;
  put_cntr2_columns(cntr2, r2, c2_i1, c2_i2, c2_i3, c2_i4);
  cntr2.integer(3, c2_i5);
  if (!put_card(deck, cntr2, status)) return;

  put_cntr3(deck, cntr3_first3, cntr3_last3, c3_i7, c3_i8, status);
}

// The values go out in the order 2, 1, 6, 3, 4, 5.
void write_cntpr(DeckOutput& deck, int32_t first_digit, int32_t second_digit, const float* values,
                 int32_t& status) {
  status = 0;
  Card card;
  card.keyword("CNTPR")
      .blank(3)
      .integer(1, first_digit)
      .integer(1, second_digit)
      .scaled(10, 3, values[1])
      .scaled(10, 3, values[0])
      .scaled(10, 3, values[5])
      .scaled(10, 3, values[2])
      .scaled(10, 3, values[3])
      .scaled(10, 3, values[4]);
  put_card(deck, card, status);
}

}  // namespace mkdeck

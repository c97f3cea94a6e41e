// The analysis control cards: CNTRL (V1 "CNTRL INIT"/"CNTRL REST", V2 with the
// restart flag as its first digit), CNTR2, CNTR3, and CNTPR.
#include <cstdint>

#include "deck/card.h"
#include "deck/cards.h"

namespace mkdeck {
namespace {

// Columns 11-110 of the CNTRL card, the same in both dialects; V2 passes its
// constants for cntrl_i2 + 1, cntrl_e3, cntrl_d1 and cntrl_fb.
struct CntrlColumns {
  int32_t cntrl_i3;
  int32_t cntrl_i2_plus_1;
  float cntrl_e;
  float cntrl_e3;
  int32_t cntrl_i10;
  int32_t cntrl_i8;
  int32_t cntrl_d1;
  int32_t cntrl_d2;
  float cntrl_fa;
  float cntrl_fb;
  float cntrl_fc;
};

void put_cntrl_columns(Card& card, const CntrlColumns& v) {
  card.integer(3, v.cntrl_i3)
      .integer(2, v.cntrl_i2_plus_1)
      .exponent(10, 3, v.cntrl_e)
      .exponent(10, 3, v.cntrl_e)
      .exponent(10, 3, v.cntrl_e3)
      .integer(10, v.cntrl_i10)
      .integer(8, v.cntrl_i8)
      .blank(15)
      .literal("1")
      .integer(1, v.cntrl_d1)
      .integer(1, v.cntrl_d2)
      .fixed(9, 0, v.cntrl_fa)
      .fixed(10, 0, v.cntrl_fb)
      .fixed(10, 3, v.cntrl_fc);
}

// Columns 1-30 of the CNTR2 card, the same in both dialects.
template <class Values>
void put_cntr2_columns(Card& card, const Values& v) {
  card.keyword("CNTR2")
      .fixed(10, 3, v.cntr2_r)
      .integer(5, v.cntr2_i1)
      .integer(3, v.cntr2_i2)
      .integer(3, v.cntr2_i3)
      .integer(4, v.cntr2_i4);
}

// The CNTR3 card, the same in both dialects: cntr3_values 1 to 6 in stored order.
template <class Values>
bool put_cntr3(DeckOutput& deck, const Values& v, int32_t& status) {
  Card card;
  card.keyword("CNTR3").blank(5);
  for (int32_t value : v.cntr3_values) card.integer(5, value);
  card.integer(5, v.cntr3_i7).integer(5, v.cntr3_i8);
  return put_card(deck, card, status);
}

}  // namespace

void write_cntrl(DeckOutput& deck, const ControlValues& v, int32_t& status) {
  status = 0;
  Card cntrl;
  cntrl.keyword(v.restart_flag == 0 ? "CNTRL INIT" : "CNTRL REST");
  put_cntrl_columns(cntrl, {.cntrl_i3 = v.cntrl_i3,
                            .cntrl_i2_plus_1 = v.cntrl_i2_plus_1,
                            .cntrl_e = v.cntrl_e,
                            .cntrl_e3 = v.cntrl_e3,
                            .cntrl_i10 = v.cntrl_i10,
                            .cntrl_i8 = v.cntrl_i8,
                            .cntrl_d1 = v.cntrl_d1,
                            .cntrl_d2 = v.cntrl_d2,
                            .cntrl_fa = v.cntrl_fa,
                            .cntrl_fb = v.cntrl_fb,
                            .cntrl_fc = v.cntrl_fc});
  if (!put_card(deck, cntrl, status)) return;

  Card cntr2;
  put_cntr2_columns(cntr2, v);
  if (!put_card(deck, cntr2, status)) return;

  put_cntr3(deck, v, status);
}

// The V2 CNTRL card prints constants where V1 has cntrl_i2 + 1 (0), cntrl_e3
// (1.0), cntrl_d1 (0) and cntrl_fb (3000.0).
void write_cntrl_v2(DeckOutput& deck, const ControlValuesV2& v, int32_t& status) {
  status = 0;
  Card cntrl;
  cntrl.keyword("CNTRL")
      .integer(1, v.restart_flag)
      .integer(1, v.cntrl_digits[0])
      .integer(1, v.cntrl_digits[1])
      .integer(1, v.cntrl_digits[2])
      .blank(1);
  put_cntrl_columns(cntrl, {.cntrl_i3 = v.cntrl_i3,
                            .cntrl_i2_plus_1 = 0,
                            .cntrl_e = v.cntrl_e,
                            .cntrl_e3 = 1.0f,
                            .cntrl_i10 = v.cntrl_i10,
                            .cntrl_i8 = v.cntrl_i8,
                            .cntrl_d1 = 0,
                            .cntrl_d2 = v.cntrl_d2,
                            .cntrl_fa = v.cntrl_fa,
                            .cntrl_fb = 3000.0f,
                            .cntrl_fc = v.cntrl_fc});
  if (!put_card(deck, cntrl, status)) return;

  Card cntr2;
  put_cntr2_columns(cntr2, v);
  cntr2.integer(3, v.cntr2_i5);
  if (!put_card(deck, cntr2, status)) return;

  put_cntr3(deck, v, status);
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

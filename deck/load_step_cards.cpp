// KUKAN, NGLD, NLOAD and TBLLD: the step table, the load-step count and the
// opening cards of each load step.
#include "deck/card.h"
#include "deck/cards.h"
#include "deck/parallel_cards.h"

namespace mkdeck {
namespace {

// The KUKAN table holds at most 13 entries; the first is never written.
constexpr int32_t kKukanMinCount = 2;
constexpr int32_t kKukanMaxCount = 13;
constexpr int32_t kKukanPairsPerCard = 3;

Card& kukan_pair(Card& c, float value, int32_t step) {
  return c.exponent(15, 7, value).integer(10, step);
}

}  // namespace

void write_kukan(DeckOutput& deck, int32_t count, const float* values, const int32_t* steps, int32_t& status) {
  status = 0;
  if (count < kKukanMinCount || count > kKukanMaxCount) return;
  for (int32_t first = 1; first < count; first += kKukanPairsPerCard) {
    int32_t pairs = count - first;
    if (pairs > kKukanPairsPerCard) pairs = kKukanPairsPerCard;
    Card c;
    c.keyword("KUKAN");
    for (int32_t i = first; i < first + pairs; ++i) kukan_pair(c, values[i], steps[i]);
    // A short last card skips the columns of its missing pairs, 20 per pair.
    if (pairs == 2) c.blank(20);
    if (pairs == 1) c.blank(40);
    c.literal(" ");
    if (!put_card(deck, c, status)) return;
  }
}

void write_ngld(DeckOutput& deck, int32_t count, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("NGLD ").integer(5, count);
  put_card(deck, c, status);
}

void write_nload(DeckOutput& deck, int32_t step_number, int32_t point_count, int32_t item_count,
                 int32_t& status) {
  status = 0;
  Card c;
  c.keyword("NLOAD").integer(5, step_number).integer(5, point_count).integer(10, item_count);
  put_card(deck, c, status);
}

void write_tblld(DeckOutput& deck, int32_t count, const float* a, const float* b, int32_t& status) {
  status = 0;
  put_cards(deck, count, [&](Card& c, int64_t i) {
    c.keyword("TBLLD").exponent(15, 7, a[i]).exponent(15, 7, b[i]);
  }, status);
}

}  // namespace mkdeck

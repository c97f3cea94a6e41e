// NGLK, NPLNK/PLNK, SPLNK, PRPLT/PRPL2 and CNTLP: the links, the node pairs of
// the body section and the auxiliary control cards.
#include <cstddef>
#include <cstdint>

#include "deck/card.h"
#include "deck/cards.h"
#include "deck/numbering.h"
#include "deck/parallel_cards.h"

namespace mkdeck {
namespace {

// The fixed code of every SPLNK card.
constexpr int32_t kNodePairCode = 111000;

}  // namespace

void write_nglk(DeckOutput& deck, int32_t count, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("NGLK ").integer(5, count);
  put_card(deck, c, status);
}

// Writes an NPLNK head card, then one PLNK card per node, each carrying the same code.
void write_plnk(DeckOutput& deck, int32_t link_number, int32_t node_count, const int32_t* nodes, int32_t code,
                int32_t& status) {
  status = 0;
  Card head;
  head.keyword("NPLNK").integer(5, link_number).integer(7, node_count);
  // If the head card cannot be taken, no PLNK cards are written, so the deck never holds link
  // nodes without their head.
  if (!put_card(deck, head, status)) return;
  put_cards(deck, node_count, [&](Card& c, int64_t i) {
    // Node indices are stored 0-based and print plus 1 through node_number; the code fills a
    // zero-filled six-column field.
    c.keyword("PLNK ").integer(10, node_number(nodes[i])).zero_filled(6, 6, code);
  }, status);
}

void write_splnk(DeckOutput& deck, int32_t count, const int32_t* pairs, int32_t& status) {
  status = 0;
  put_cards(deck, count, [&](Card& c, int64_t i) {
    // Pairs are packed two indices each, so card 3 reads pairs[6] and pairs[7].
    const int32_t* pair = pairs + 2 * static_cast<std::ptrdiff_t>(i);
    // The second node of each pair is printed before the first.
    c.keyword("SPLNK")
        .integer(10, node_number(pair[1]))
        .integer(10, node_number(pair[0]))
        .zero_filled(6, 6, kNodePairCode);
  }, status);
}

void write_prpl(DeckOutput& deck, int32_t d1, int32_t d2, int32_t value_i, double value_r, const int32_t* digits,
                int32_t last, int32_t& status) {
  status = 0;
  Card prplt;
  prplt.keyword("PRPLT")
      .blank(5)
      .integer(1, d1)
      .integer(1, d2)
      .blank(3)
      .integer(5, value_i)
      .exponent(15, 8, value_r);
  // PRPL2 is only attempted after PRPLT was taken, so the two cards stay together.
  if (!put_card(deck, prplt, status)) return;
  Card prpl2;
  prpl2.keyword("PRPL2").blank(5);
  // digits must hold 13 values, each printed in a single column.
  for (int k = 0; k < 13; ++k) prpl2.integer(1, digits[k]);
  prpl2.blank(7).integer(3, last);
  put_card(deck, prpl2, status);
}

void write_cntlp(DeckOutput& deck, int32_t first, int32_t second, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("CNTLP").blank(5).integer(5, first).integer(5, second);
  put_card(deck, c, status);
}

}  // namespace mkdeck

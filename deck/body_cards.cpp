// NBODY, BODY/CSURF, CBODY (both forms) and END: the bodies with their surface
// faces, the body pairs, and the last card of the deck.
#include <cstddef>
#include <cstdint>

#include "deck/card.h"
#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "deck/numbering.h"
#include "deck/parallel_cards.h"

namespace mkdeck {
void write_nbody(DeckOutput& deck, int32_t count, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("NBODY").integer(5, count);
  put_card(deck, c, status);
}

void write_body(DeckOutput& deck, int32_t id, int32_t face_count, const int32_t* faces, int32_t& status) {
  status = 0;
  Card head;
  head.keyword("BODY ").integer(5, id).integer(10, face_count);
  if (!put_card(deck, head, status)) return;
  put_cards(deck, face_count, [&](Card& c, int64_t i) {
    const int32_t* face = faces + 3 * static_cast<std::ptrdiff_t>(i);
    // Second and third node swapped: the solver sees the face turned over.
    c.keyword("CSURF")
        .integer(10, node_number(face[0]))
        .integer(10, node_number(face[2]))
        .integer(10, node_number(face[1]));
  }, status);
}

void write_cbody(DeckOutput& deck, int32_t first, int32_t second, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("CBODY").integer(5, first).integer(5, second);
  put_card(deck, c, status);
}

void write_cbody_v2(DeckOutput& deck, int32_t first, int32_t second, float r1, float r2, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("CBODY").integer(5, first).integer(5, second).exponent(10, 3, r1).exponent(10, 3, r2);
  put_card(deck, c, status);
}

// The deck's last card: the unit writes it only once every other card is in the
// file and the file has been cut after them.
void write_end(DeckUnit& deck, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("END  ");
  if (!deck.put_last_record(c.data(), static_cast<size_t>(c.length()))) status = 1;
}

}  // namespace mkdeck

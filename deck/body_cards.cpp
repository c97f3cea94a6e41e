// NBODY, BODY/CSURF, CBODY (both forms) and END: the bodies with their surface
// faces, the body pairs, and the last card of the deck.
#include <cstddef>
#include <cstdint>

#include "deck/card.h"
#include "deck/cards.h"
#include "deck/numbering.h"

namespace mkdeck {
void write_nbody(int32_t count, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("NBODY").integer(5, count);
  put_card(c, status);
}

void write_body(int32_t id, int32_t face_count, const int32_t* faces, int32_t& status) {
  status = 0;
  Card head;
  head.keyword("BODY ").integer(5, id).integer(10, face_count);
  if (!put_card(head, status)) return;
  for (int32_t i = 0; i < face_count; ++i) {
    const int32_t* face = faces + 3 * static_cast<std::ptrdiff_t>(i);
    // Second and third node swapped: the solver sees the face turned over.
    Card c;
    c.keyword("CSURF")
        .integer(10, node_number(face[0]))
        .integer(10, node_number(face[2]))
        .integer(10, node_number(face[1]));
    if (!put_card(c, status)) return;
  }
}

void write_cbody(int32_t first, int32_t second, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("CBODY").integer(5, first).integer(5, second);
  put_card(c, status);
}

void write_cbody_v2(int32_t first, int32_t second, float r1, float r2, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("CBODY").integer(5, first).integer(5, second).exponent(10, 3, r1).exponent(10, 3, r2);
  put_card(c, status);
}

// The deck's last card: the unit writes it only once every other card is in the
// file and the file has been cut after them.
void write_end(int32_t& status) {
  status = 0;
  Card c;
  c.keyword("END  ");
  if (!deck_put_last_record(c.data(), c.length())) status = 1;
}

}  // namespace mkdeck

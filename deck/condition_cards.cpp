// FORCE, DISP, PRESS, DIRFC and VEL: the condition cards of the load steps and
// the velocities of the element groups. One card per call.
#include <cstdint>

#include "deck/card.h"
#include "deck/cards.h"
#include "deck/numbering.h"

namespace mkdeck {
// The node goes in columns 6-15, then six 15-column exponent fields follow, so 5 + 10 + 90 = 105
// columns, inside the 110-column card limit.
void write_force(DeckOutput& deck, int32_t node, const float* first, const float* second, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("FORCE").integer(10, node_number(node));
  for (int k = 0; k < 3; ++k) c.exponent(15, 8, first[k]);
  for (int k = 0; k < 3; ++k) c.exponent(15, 8, second[k]);
  // This is the last step, so the returned flag is not needed; a failed write still leaves status
  // at 1.
  put_card(deck, c, status);
}

void write_disp(DeckOutput& deck, int32_t node, const float* values, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("DISP ").integer(10, node_number(node));
  for (int k = 0; k < 3; ++k) c.exponent(15, 8, values[k]);
  // Three zero fields keep DISP at the same 105-column layout as FORCE.
  for (int k = 0; k < 3; ++k) c.exponent(15, 8, 0.0f);
  put_card(deck, c, status);
}

void write_press(DeckOutput& deck, const int32_t* face, float value, int32_t& status) {
  status = 0;
  Card c;
  // The nodes go out in their stored order, not turned over as write_body prints CSURF faces.
  c.keyword("PRESS")
      .integer(10, node_number(face[0]))
      .integer(10, node_number(face[1]))
      .integer(10, node_number(face[2]))
      .exponent(15, 8, value);
  put_card(deck, c, status);
}

void write_dirfc(DeckOutput& deck, int32_t node, const int32_t* dir, float value, int32_t& status) {
  status = 0;
  Card c;
  c.keyword("DIRFC")
      .integer(10, node_number(node))
      .integer(10, dir[0])
      .integer(10, dir[1])
      .exponent(15, 8, value);
  put_card(deck, c, status);
}

void write_vel(DeckOutput& deck, int32_t number, const float* velocity, int32_t& status) {
  status = 0;
  Card c;
  // The number prints as given in five columns, not through node_number.
  c.keyword("VEL  ").integer(5, number);
  for (int k = 0; k < 3; ++k) c.exponent(15, 8, velocity[k]);
  put_card(deck, c, status);
}

}  // namespace mkdeck

// binp layout's texts, made from the two descriptions: the model file's
// (model/schema.h) and the deck's cards (reader/deck_layout.h, which the
// model's fields name for the places where they land in a deck).
//
//   binp layout              the model file, field by field (docs/format.md)
//   write_deck_page          every card of both dialects (docs/deck.md)
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/layout_words.h"

namespace mkdeck::binp {

// One place of a field in a deck, as the deck reader's tables give it.
struct DeckPlace {
  std::string card;     // "NODE", "PROPT", "TITLE" (a card without keyword: its name)
  std::string columns;  // "16-30, 31-45, 46-60" (a run of one-column fields: "11-23");
                        // for a count of cards "one card per truss table"
  std::string dialect;  // "V1" or "V2" when only that dialect has the place there, else ""
  std::string column;   // the reader's family and column: "nodes.xyz", "force.values[0]";
                        // the family for a count of cards; "" for the TITLE card
};

// The places of a field, in the order the field names them; a place that
// differs between the dialects gives one for each. A place the reader's
// tables do not have is given as such ("?"); a test keeps there being none.
std::vector<DeckPlace> deck_places(const layout::Deck& deck);

// The places as the model file's page prints them: "NPLNK 11-17
// (`links.node_count`); ...".
std::string deck_places_text(const layout::Deck& deck);

// Every card of both dialects from the deck reader's tables, as Markdown
// (docs/deck.md).
void write_deck_page(std::ostream& out);

}  // namespace mkdeck::binp

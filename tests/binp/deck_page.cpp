// Prints docs/deck.md, the page of every card of the deck, from the deck
// reader's tables: build/tests/binp/binp_deck_page > docs/deck.md
#include <iostream>

#include "tools/binp/layout.h"

int main() {
  mkdeck::binp::write_deck_page(std::cout);
  std::cout.flush();
  return std::cout ? 0 : 1;
}

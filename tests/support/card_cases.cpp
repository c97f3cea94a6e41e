/*
 * Runs each CardCase's writer into a captured deck and compares the text with the case's cards.
 * expect_decks makes one plain pass per case. check_cases runs check_case twice per case: once on
 * the calling thread, and once on three workers that render loops in chunks of two cards. Each
 * check_case pass tries an open deck, then a closed one, then a failure at each record in turn.
 */
#include "support/card_cases.h"

#include <gtest/gtest.h>

#include "deck/deck_unit.h"
#include "deck/parallel_cards.h"
#include "support/test_support.h"

namespace mkdeck::test {

void expect_decks(const std::vector<CardCase>& cases) {
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Status starts at 1, so the check shows that the writer sets 0 itself.
    int32_t status = 1;
    std::string deck = capture_deck([&](DeckUnit& d) { c.write(d, status); });
    EXPECT_EQ(deck, cards(c.lines));
    EXPECT_EQ(status, 0);
  }
}

namespace {

// Each check on one thread, and on three workers with chunks of two cards, so
// that every family of a few cards is rendered in chunks too.
void check_case(const CardCase& c, Workers* workers, int64_t chunk_cards) {
  SCOPED_TRACE(c.name + (workers != nullptr ? ", in chunks" : ""));
  // Starting at -1 catches a writer that never sets status.
  int32_t status = -1;
  EXPECT_EQ(capture_deck([&](DeckUnit& d) { c.write(d, status); }, workers, chunk_cards), cards(c.lines));
  EXPECT_EQ(status, 0);

  status = -1;
  std::string closed = capture_deck(
      [&](DeckUnit& d) {
        int32_t close_status = 0;
        close_deck(d, close_status);
        c.write(d, status);
      },
      workers, chunk_cards);
  EXPECT_EQ(closed, "");
  EXPECT_EQ(status, c.lines.empty() ? 0 : 1);

  for (size_t k = 1; k <= c.lines.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(k) + " fails");
    status = -1;
    std::string deck = capture_deck(
        [&](DeckUnit& d) {
          d.fail_record(static_cast<long>(k));
          c.write(d, status);
          d.fail_record(0);
        },
        workers, chunk_cards);
    // A failure at record k leaves records 1 to k-1, so k = 1 expects an empty deck.
    EXPECT_EQ(deck, cards({c.lines.begin(), c.lines.begin() + static_cast<long>(k - 1)}));
    EXPECT_EQ(status, 1);
  }
}

}  // namespace

void check_cases(const std::vector<CardCase>& cases) {
  Workers workers(3);
  for (const CardCase& c : cases) {
    check_case(c, nullptr, 0);
    check_case(c, &workers, 2);
  }
}

}  // namespace mkdeck::test

#include "support/card_cases.h"

#include <gtest/gtest.h>

#include "deck/deck_unit.h"
#include "support/test_support.h"

namespace mkdeck::test {

void expect_decks(const std::vector<CardCase>& cases) {
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 1;
    std::string deck = capture_deck([&] { c.write(status); });
    EXPECT_EQ(deck, cards(c.lines));
    EXPECT_EQ(status, 0);
  }
}

namespace {

void check_case(const CardCase& c) {
  SCOPED_TRACE(c.name);
  int32_t status = -1;
  EXPECT_EQ(capture_deck([&] { c.write(status); }), cards(c.lines));
  EXPECT_EQ(status, 0);

  status = -1;
  std::string closed = capture_deck([&] {
    int32_t close_status = 0;
    close_deck(close_status);
    c.write(status);
  });
  EXPECT_EQ(closed, "");
  EXPECT_EQ(status, c.lines.empty() ? 0 : 1);

  for (size_t k = 1; k <= c.lines.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(k) + " fails");
    status = -1;
    std::string deck = capture_deck([&] {
      deck_fail_record(static_cast<long>(k));
      c.write(status);
      deck_fail_record(0);
    });
    EXPECT_EQ(deck, cards({c.lines.begin(), c.lines.begin() + static_cast<long>(k - 1)}));
    EXPECT_EQ(status, 1);
  }
}

}  // namespace

void check_cases(const std::vector<CardCase>& cases) {
  for (const CardCase& c : cases) check_case(c);
}

}  // namespace mkdeck::test

// The contract every card writer of the load-step, condition, link and body
// families keeps: status reset on entry, nothing written while the deck is
// closed, a failed card ends the call, and empty loops write nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::capture_deck;
using test::cards;

// Shared inputs of the writers below; tblld and force also take kValues + 3 as a second array,
// which overlaps the first.
const float kValues[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
const int32_t kInts[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// One case of the contract: a name for SCOPED_TRACE, a call that writes to the deck and sets the
// status, and how many records that call must produce.
struct Writer {
  const char* name;
  std::function<void(DeckUnit&, int32_t&)> write;
  int cards;  // cards it writes with an open deck
};

// Every writer of these families, called with inputs that make it write cards.
const std::vector<Writer>& writers() {
  // Built once on the first call and returned by reference, so every test walks the same list;
  // each count is the exact record total that StatusIsResetOnEntry checks and the top failing-card
  // index that FailedCardEndsTheCall tries.
  static const std::vector<Writer> all = {
      {"kukan", [](DeckUnit& d, int32_t& s) { write_kukan(d, 11, kValues, kInts, s); }, 4},
      {"ngld", [](DeckUnit& d, int32_t& s) { write_ngld(d, 2, s); }, 1},
      {"nload", [](DeckUnit& d, int32_t& s) { write_nload(d, 1, 2, 3, s); }, 1},
      {"tblld", [](DeckUnit& d, int32_t& s) { write_tblld(d, 3, kValues, kValues + 3, s); }, 3},
      {"force", [](DeckUnit& d, int32_t& s) { write_force(d, 1, kValues, kValues + 3, s); }, 1},
      {"disp", [](DeckUnit& d, int32_t& s) { write_disp(d, 1, kValues, s); }, 1},
      {"press", [](DeckUnit& d, int32_t& s) { write_press(d, kInts, 1.0f, s); }, 1},
      {"dirfc", [](DeckUnit& d, int32_t& s) { write_dirfc(d, 1, kInts, 1.0f, s); }, 1},
      {"vel", [](DeckUnit& d, int32_t& s) { write_vel(d, 1, kValues, s); }, 1},
      {"nglk", [](DeckUnit& d, int32_t& s) { write_nglk(d, 1, s); }, 1},
      {"plnk", [](DeckUnit& d, int32_t& s) { write_plnk(d, 1, 3, kInts, 111000, s); }, 4},
      {"splnk", [](DeckUnit& d, int32_t& s) { write_splnk(d, 3, kInts, s); }, 3},
      {"prpl", [](DeckUnit& d, int32_t& s) { write_prpl(d, 1, 2, 3, 0.5, kInts, 4, s); }, 2},
      {"cntlp", [](DeckUnit& d, int32_t& s) { write_cntlp(d, 1, 2, s); }, 1},
      {"nbody", [](DeckUnit& d, int32_t& s) { write_nbody(d, 1, s); }, 1},
      {"body", [](DeckUnit& d, int32_t& s) { write_body(d, 1, 3, kInts, s); }, 4},
      {"cbody", [](DeckUnit& d, int32_t& s) { write_cbody(d, 1, 2, s); }, 1},
      {"cbody_v2", [](DeckUnit& d, int32_t& s) { write_cbody_v2(d, 1, 2, 0.5f, 0.0f, s); }, 1},
      {"end", [](DeckUnit& d, int32_t& s) { write_end(d, s); }, 1},
  };
  return all;
}

// The records of a deck, CR LF removed.
std::vector<std::string> records(const std::string& deck) {
  // Splits on CR LF and keeps a last piece without one: "A\r\nB\r\n" and "A\r\nB" both give {"A",
  // "B"}, and "" gives no records, so a trailing CR LF never adds an empty record.
  std::vector<std::string> out;
  size_t at = 0;
  while (at < deck.size()) {
    size_t end = deck.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(deck.substr(at));
      break;
    }
    out.push_back(deck.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

TEST(WriterContract, StatusIsResetOnEntry) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    // Starting at 1 shows the writer clears the status itself, not that it kept a 0 it was given.
    int32_t status = 1;
    std::string deck = capture_deck([&](DeckUnit& d) { w.write(d, status); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(records(deck).size(), static_cast<size_t>(w.cards));
  }
}

TEST(WriterContract, ClosedDeckWritesNothingAndFails) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    // Starting at 0 means a 1 afterwards can only come from the writer.
    int32_t status = 0;
    std::string deck = capture_deck([&](DeckUnit& d) {
      int32_t closed = 1;
      // The deck is closed before the writer runs, so any record it tried to write would show up
      // in the capture.
      close_deck(d, closed);
      w.write(d, status);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(deck, "");
  }
}

TEST(WriterContract, FailedCardEndsTheCall) {
  for (const Writer& w : writers()) {
    int32_t status = 1;
    // The full run on an open deck is the reference that each failing run is compared against.
    const std::vector<std::string> full = records(capture_deck([&](DeckUnit& d) { w.write(d, status); }));
    ASSERT_EQ(full.size(), static_cast<size_t>(w.cards)) << w.name;
    // Each card in turn is made to fail, from the first to the last the writer produces.
    for (int k = 1; k <= w.cards; ++k) {
      SCOPED_TRACE(std::string(w.name) + " failing card " + std::to_string(k));
      status = 0;
      int32_t after = 0;
      bool open_after = true;
      std::string deck = capture_deck([&](DeckUnit& d) {
        d.fail_record(k);
        w.write(d, status);
        // Reset before write_end, so only the writer's own cards are made to fail.
        d.fail_record(0);
        open_after = d.is_open();
        write_end(d, after);  // the deck stays closed for later writers
      });
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(open_after);
      EXPECT_EQ(after, 1);
      // Only the cards before the failing one reach the deck: k = 1 expects nothing, and k = 3 for
      // plnk expects its first two records.
      EXPECT_EQ(deck, cards({full.begin(), full.begin() + (k - 1)}));
    }
  }
}

TEST(WriterContract, EmptyLoopsWriteNothing) {
  // Counts that give the loops nothing to do: 0, 1 and 14 for kukan, 0 and -1 for tblld and splnk;
  // each must write nothing and still clear the status.
  const Writer empty[] = {
      {"kukan 0", [](DeckUnit& d, int32_t& s) { write_kukan(d, 0, kValues, kInts, s); }, 0},
      {"kukan 1", [](DeckUnit& d, int32_t& s) { write_kukan(d, 1, kValues, kInts, s); }, 0},
      {"kukan 14", [](DeckUnit& d, int32_t& s) { write_kukan(d, 14, kValues, kInts, s); }, 0},
      {"tblld 0", [](DeckUnit& d, int32_t& s) { write_tblld(d, 0, kValues, kValues, s); }, 0},
      {"tblld -1", [](DeckUnit& d, int32_t& s) { write_tblld(d, -1, kValues, kValues, s); }, 0},
      {"splnk 0", [](DeckUnit& d, int32_t& s) { write_splnk(d, 0, kInts, s); }, 0},
      {"splnk -1", [](DeckUnit& d, int32_t& s) { write_splnk(d, -1, kInts, s); }, 0},
  };
  for (const Writer& w : empty) {
    SCOPED_TRACE(w.name);
    // Set to 1 before each call, so 0 afterwards shows the call cleared it.
    int32_t status = 1;
    EXPECT_EQ(capture_deck([&](DeckUnit& d) { w.write(d, status); }), "");
    EXPECT_EQ(status, 0);
    // No card to write, so no failure even with the deck closed.
    status = 1;
    EXPECT_EQ(capture_deck([&](DeckUnit& d) {
                int32_t closed = 1;
                close_deck(d, closed);
                w.write(d, status);
              }),
              "");
    EXPECT_EQ(status, 0);
  }
}

TEST(WriterContract, HeadCardsAreWrittenWhateverTheLoopCount) {
  // With a loop count of 0 and null arrays, only the head card of each writer is expected, and
  // nothing is read through the null pointers.
  int32_t plnk_status = 1, body_status = 1;
  std::string deck = capture_deck([&](DeckUnit& d) {
    write_plnk(d, 2, 0, nullptr, 111000, plnk_status);
    write_body(d, 3, 0, nullptr, body_status);
  });
  // The exact text of both head cards, field widths included, checked after both writers ran on
  // one deck.
  EXPECT_EQ(deck, cards({"NPLNK    2      0", "BODY     3         0"}));
  EXPECT_EQ(plnk_status, 0);
  EXPECT_EQ(body_status, 0);
}

}  // namespace
}  // namespace mkdeck

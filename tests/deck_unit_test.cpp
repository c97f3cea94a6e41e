// The DeckUnit: opening, truncation, buffering, and that no failed write or
// close of the file passes as success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "deck/card.h"
#include "deck/deck_unit.h"
#include "deck/parallel_cards.h"
#include "support/test_support.h"

namespace mkdeck {
namespace {

using test::cards;
using test::read_file;
using test::TempDir;
using test::write_file;

class DeckUnitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    int32_t status = 0;
    close_deck(unit_, status);
  }

  int32_t open(const std::string& name) {
    int32_t status = -7;
    open_deck(unit_, name.data(), static_cast<int32_t>(name.size()), status);
    return status;
  }

  // One card as a writer puts it: returns the writer's status.
  int32_t put(const std::string& text) {
    int32_t status = 0;
    Card c;
    c.literal(text);
    put_card(unit_, c, status);
    return status;
  }

  DeckUnit unit_;
  TempDir dir_;
};

TEST_F(DeckUnitTest, CardsReachTheFileInOrderWithCrLf) {
  const std::string name = dir_.file("deck.inp");
  ASSERT_EQ(open(name), 0);
  EXPECT_TRUE(unit_.is_open());
  EXPECT_EQ(put("TITLE"), 0);
  EXPECT_EQ(put(""), 0);
  EXPECT_EQ(put("END  "), 0);
  int32_t status = -7;
  finish_deck(unit_, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(unit_.is_open());
  EXPECT_EQ(read_file(name), cards({"TITLE", "", "END  "}));
}

TEST_F(DeckUnitTest, OpenRewritesAnExistingLongerFile) {
  const std::string name = dir_.file("deck.inp");
  write_file(name, std::string(5000, 'x'));
  ASSERT_EQ(open(name), 0);
  EXPECT_EQ(put("NODE "), 0);
  int32_t status = -7;
  close_deck(unit_, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), cards({"NODE "}));

  // Opened and closed without a card, the file is left empty.
  ASSERT_EQ(open(name), 0);
  close_deck(unit_, status);
  EXPECT_EQ(read_file(name), "");
}

TEST_F(DeckUnitTest, NamesThatCannotBeOpenedLeaveTheUnitClosed) {
  const std::string with_zero = dir_.file("deck") + std::string(1, '\0') + "x";
  for (const std::string& name :
       {dir_.file("missing/deck.inp"), dir_.path(), std::string(), with_zero}) {
    EXPECT_EQ(open(name), 1) << name;
    EXPECT_FALSE(unit_.is_open());
    EXPECT_EQ(put("NODE "), 1) << "a writer after a failed open fails";
  }
  EXPECT_FALSE(test::file_exists(dir_.file("deck")));

  int32_t status = -7;
  const std::string name = dir_.file("deck.inp");
  open_deck(unit_, name.c_str(), -5, status);  // a negative length counts as 0
  EXPECT_EQ(status, 1);
}

TEST_F(DeckUnitTest, OpenUsesOnlyTheGivenLengthOfTheName) {
  const std::string name = dir_.file("deck.inp");
  const std::string longer = name + "IGNORED";
  int32_t status = -7;
  open_deck(unit_, longer.c_str(), static_cast<int32_t>(name.size()), status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(put("END  "), 0);
  close_deck(unit_, status);
  EXPECT_EQ(read_file(name), cards({"END  "}));
}

TEST_F(DeckUnitTest, CloseAndFinishOnAClosedUnit) {
  int32_t status = -7;
  close_deck(unit_, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(unit_.is_open());
  finish_deck(unit_, status);
  EXPECT_EQ(status, 1) << "nothing was written: not a success";
  flush_deck(unit_, status);
  EXPECT_EQ(status, 1);
}

// A full device takes nothing: buffered cards may be accepted, but the flush or
// the finish that hands them to the file reports the failure.
TEST_F(DeckUnitTest, FullDeviceIsReportedByFlushAndFinish) {
  ASSERT_EQ(open("/dev/full"), 0);
  EXPECT_EQ(put("NODE "), 0);
  int32_t status = -7;
  flush_deck(unit_, status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(unit_.is_open());

  ASSERT_EQ(open("/dev/full"), 0);
  EXPECT_EQ(put("NODE "), 0);
  finish_deck(unit_, status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(unit_.is_open());
}

TEST_F(DeckUnitTest, FullDeviceFailsACardOnceABlockIsDue) {
  ASSERT_EQ(open("/dev/full"), 0);
  const std::string text(100, 'A');
  long written = 0;
  while (put(text) == 0) ++written;
  EXPECT_FALSE(unit_.is_open());
  EXPECT_LE(static_cast<size_t>(written) * 102, kDeckBlockSize);
  EXPECT_EQ(put(text), 1);
}

// The k-th block write fails: the blocks before it are in the file, whole;
// the card whose put triggered the failing write reports it; the unit is closed.
TEST_F(DeckUnitTest, KthBlockWriteFails) {
  const std::string text(98, 'B');  // 100 bytes with CR LF
  for (long k = 1; k <= 3; ++k) {
    const std::string name = dir_.file("deck" + std::to_string(k) + ".inp");
    ASSERT_EQ(open(name), 0);
    unit_.fail_block_write(k);
    long written = 0;
    while (put(text) == 0) ++written;
    EXPECT_FALSE(unit_.is_open()) << k;
    const size_t blocks_bytes = read_file(name).size();  // whole blocks only
    EXPECT_EQ(blocks_bytes % 100, 0u) << k;
    EXPECT_GE(blocks_bytes, static_cast<size_t>(k - 1) * (kDeckBlockSize - 300)) << k;
    EXPECT_LE(blocks_bytes, static_cast<size_t>(k - 1) * kDeckBlockSize) << k;
    EXPECT_GT(static_cast<size_t>(written + 1) * 100, static_cast<size_t>(k) * (kDeckBlockSize - 300));
    std::string expected;
    for (size_t i = 0; i < blocks_bytes / 100; ++i) expected += text + "\r\n";
    EXPECT_EQ(read_file(name), expected) << k;
  }
}

TEST_F(DeckUnitTest, BlockWriteFailureAtFlushOrFinish) {
  for (int finish = 0; finish < 2; ++finish) {
    const std::string name = dir_.file("deck.inp");
    ASSERT_EQ(open(name), 0);
    EXPECT_EQ(put("NODE "), 0);
    unit_.fail_block_write(1);
    int32_t status = -7;
    if (finish != 0) {
      finish_deck(unit_, status);
    } else {
      flush_deck(unit_, status);
    }
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(unit_.is_open());
    EXPECT_EQ(read_file(name), "");
  }
}

// The k-th record fails: the cards before it are kept, the unit is closed, and
// every later card fails too.
TEST_F(DeckUnitTest, KthRecordFails) {
  for (long k = 1; k <= 4; ++k) {
    const std::string name = dir_.file("deck.inp");
    ASSERT_EQ(open(name), 0);
    unit_.fail_record(k);
    std::vector<std::string> kept;
    for (int i = 1; i <= 5; ++i) {
      const std::string text = "CARD" + std::to_string(i);
      const int32_t status = put(text);
      EXPECT_EQ(status, i < k ? 0 : 1) << "k=" << k << " card " << i;
      if (status == 0) kept.push_back(text);
    }
    EXPECT_FALSE(unit_.is_open());
    EXPECT_EQ(read_file(name), cards(kept)) << k;
  }
}

TEST_F(DeckUnitTest, ManyBlocksArriveWhole) {
  const std::string name = dir_.file("deck.inp");
  ASSERT_EQ(open(name), 0);
  std::string expected;
  for (int i = 0; i < 40000; ++i) {  // about three blocks
    Card c;
    c.keyword("NODE ").integer(10, i).scaled(15, 8, static_cast<float>(i) * 0.5f);
    int32_t status = 0;
    ASSERT_TRUE(put_card(unit_, c, status));
    expected.append(c.text());
    expected += "\r\n";
  }
  int32_t status = -7;
  finish_deck(unit_, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), expected);
}

TEST_F(DeckUnitTest, RecordLongerThanABlockGoesStraightThrough) {
  const std::string name = dir_.file("deck.inp");
  ASSERT_EQ(open(name), 0);
  const std::string big(kDeckBlockSize + 10, 'Z');
  EXPECT_EQ(put("FIRST"), 0);
  EXPECT_TRUE(unit_.put_record(big.data(), big.size()));
  EXPECT_EQ(put("LAST "), 0);
  int32_t status = -7;
  finish_deck(unit_, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), cards({"FIRST", big, "LAST "}));
}

// A deck written over an existing file: the file is rewritten in place and cut
// to the new deck when the unit closes, so at no point may old content pass for
// part of the new deck.
class DeckRewriteTest : public DeckUnitTest {
 protected:
  // An old complete deck of `count` cards of 100 bytes each, ending with END
  // (none at all for 0).
  static std::string old_deck(size_t count) {
    if (count == 0) return "";
    std::string deck;
    for (size_t i = 0; i + 1 < count; ++i) deck += std::string(98, 'O') + "\r\n";
    return deck + "END  \r\n";
  }
};

// Longer and shorter old files, several blocks long or not: the file ends up
// holding the new deck and nothing else, and it is the same file (its inode),
// rewritten rather than replaced.
TEST_F(DeckRewriteTest, TheNewDeckReplacesOldContentOfAnyLength) {
  const std::string name = dir_.file("deck.inp");
  const std::string card(98, 'N');
  for (size_t old_cards : {0, 1, 3, 30000, 50000}) {
    for (size_t new_cards : {1, 2, 40000}) {
      write_file(name, old_deck(old_cards));
      struct stat before {};
      ASSERT_EQ(stat(name.c_str(), &before), 0);
      ASSERT_EQ(open(name), 0);
      std::string expected;
      for (size_t i = 0; i < new_cards; ++i) {
        ASSERT_EQ(put(card), 0);
        expected += card + "\r\n";
      }
      int32_t status = -7;
      finish_deck(unit_, status);
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(read_file(name) == expected) << old_cards << " old cards, " << new_cards << " new";
      struct stat after {};
      ASSERT_EQ(stat(name.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

// Before the close the old file's last card (its END) is already gone, so a
// run that never reaches its close does not leave a file that ends like a
// complete deck; at the close the file is exactly the new deck.
TEST_F(DeckRewriteTest, AnOpenDeckNeverEndsWithTheOldEndCard) {
  const std::string name = dir_.file("deck.inp");
  const std::string old = old_deck(30000);  // about three blocks
  write_file(name, old);
  ASSERT_EQ(open(name), 0);
  std::string now = read_file(name);
  EXPECT_TRUE(now == old.substr(0, old.size() - 7)) << "the old END card is cut off at the open";
  std::string expected;
  for (int i = 0; i < 15000; ++i) {  // more than one block reaches the file
    const std::string text = "NEW" + std::to_string(i);
    ASSERT_EQ(put(text), 0);
    expected += text + "\r\n";
  }
  now = read_file(name);
  EXPECT_GT(now.size(), kDeckBlockSize / 2) << "a block has been written";
  EXPECT_EQ(now.find("END"), std::string::npos);
  int32_t status = -7;
  close_deck(unit_, status);
  EXPECT_TRUE(read_file(name) == expected);
}

// A failed write cuts the file after the last block it took whole: the deck is
// whole cards, and nothing of the old file follows them.
TEST_F(DeckRewriteTest, AFailedWriteLeavesOnlyWholeNewCards) {
  const std::string name = dir_.file("deck.inp");
  const std::string text(98, 'B');
  for (long k = 1; k <= 3; ++k) {
    write_file(name, old_deck(50000));  // longer than what gets written
    ASSERT_EQ(open(name), 0);
    unit_.fail_block_write(k);
    while (put(text) == 0) {
    }
    EXPECT_FALSE(unit_.is_open());
    const std::string deck = read_file(name);
    EXPECT_EQ(deck.size() % 100, 0u) << k;
    EXPECT_LE(deck.size(), static_cast<size_t>(k - 1) * kDeckBlockSize) << k;
    EXPECT_EQ(deck.find('O'), std::string::npos) << k << ": old content left behind";
    EXPECT_EQ(deck.find("END"), std::string::npos) << k;
  }

  // A failed card: the cards before it, and nothing of the old file.
  write_file(name, old_deck(10));
  ASSERT_EQ(open(name), 0);
  unit_.fail_record(3);
  EXPECT_EQ(put("CARD1"), 0);
  EXPECT_EQ(put("CARD2"), 0);
  EXPECT_EQ(put("CARD3"), 1);
  EXPECT_EQ(read_file(name), cards({"CARD1", "CARD2"}));
}

// What the open leaves of an old file: a complete deck (its END card the last 7
// bytes) loses its END card and is rewritten in place; anything else is of
// unknown shape, END cards possibly anywhere in it, and is emptied.
TEST_F(DeckRewriteTest, OpenKeepsOldContentOnlyWhenItEndsLikeADeck) {
  struct Case {
    const char* what;
    std::string old;
    std::string after_open;
  };
  const std::string deck = old_deck(5);
  const std::string spliced = old_deck(3) + old_deck(4).substr(0, 250);  // END in the middle
  const std::vector<Case> cases = {
      {"a complete deck", deck, deck.substr(0, deck.size() - 7)},
      {"only an END card", "END  \r\n", ""},
      {"END in the middle, not at the end", spliced, ""},
      {"END without its line end", deck.substr(0, deck.size() - 2), ""},
      {"END with LF only", deck.substr(0, deck.size() - 2) + "\n", ""},
      {"shorter than an END card", "END  \r", ""},
      {"text", std::string(5000, 'x'), ""},
      {"empty", "", ""},
  };
  const std::string name = dir_.file("deck.inp");
  for (const Case& c : cases) {
    write_file(name, c.old);
    ASSERT_EQ(open(name), 0) << c.what;
    EXPECT_TRUE(read_file(name) == c.after_open) << c.what;
    EXPECT_EQ(put("NEW"), 0) << c.what;
    int32_t status = -7;
    finish_deck(unit_, status);
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(read_file(name), cards({"NEW"})) << c.what;
  }
}

// Two decks joined: the file is cut before the first END card wherever it
// lies, also where the old file is read in blocks and that card's line falls
// across two of them.
TEST_F(DeckRewriteTest, JoinedDecksAreCutAtTheFirstEndCardAcrossBlocks) {
  const std::string name = dir_.file("deck.inp");
  for (size_t shift = 0; shift < 12; ++shift) {
    // A line that ends `shift` bytes either side of the first block's end,
    // then the first deck's END card, then a whole second deck.
    const size_t kept = kDeckBlockSize - 9 + shift;
    const std::string old = std::string(kept - 2, 'x') + "\r\nEND  \r\n" + old_deck(3);
    write_file(name, old);
    ASSERT_EQ(open(name), 0) << shift;
    const std::string after = read_file(name);
    EXPECT_EQ(after.size(), kept) << shift;
    EXPECT_EQ(after.find("END"), std::string::npos) << shift;
    EXPECT_EQ(put("NEW"), 0) << shift;
    int32_t status = -7;
    finish_deck(unit_, status);
    EXPECT_EQ(status, 0) << shift;
    EXPECT_EQ(read_file(name), cards({"NEW"})) << shift;
  }
}

// On several workers the old deck is read on all of them, block k by worker k
// mod 3: the cut is still at the first END card, in whichever block it lies,
// also across two blocks, with END cards of joined decks in the blocks after it.
TEST_F(DeckRewriteTest, OnWorkersTheFirstEndCardIsFoundInWhicheverBlockItLies) {
  Workers workers(3);
  DeckUnit unit(&workers);
  const std::string name = dir_.file("deck.inp");
  // Blocks overlap by the length of the END card's line less one.
  const int64_t step = static_cast<int64_t>(kDeckBlockSize) - 7;
  for (int64_t block : {0, 1, 2, 4}) {
    for (int64_t shift : {-8, -4, -1, 0, 1, 4, 8}) {
      const auto kept = static_cast<size_t>((block + 1) * step + shift);
      const std::string old = std::string(kept - 2, 'x') + "\r\nEND  \r\n" + old_deck(25000) + old_deck(25000);
      write_file(name, old);
      int32_t status = -7;
      open_deck(unit, name.data(), static_cast<int32_t>(name.size()), status);
      ASSERT_EQ(status, 0) << block << " " << shift;
      const std::string after = read_file(name);
      EXPECT_EQ(after.size(), kept) << block << " " << shift;
      EXPECT_EQ(after.find("END"), std::string::npos) << block << " " << shift;
      finish_deck(unit, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(read_file(name), "");
    }
  }
}

// The deck's last record reaches the file only after every other card, and
// after the file has been cut after them; nothing can follow it.
TEST_F(DeckRewriteTest, TheLastRecordIsWrittenAfterTheCutAndEndsTheDeck) {
  const std::string name = dir_.file("deck.inp");
  write_file(name, old_deck(30000));  // longer than the new deck
  ASSERT_EQ(open(name), 0);
  EXPECT_EQ(put("FIRST"), 0);
  EXPECT_EQ(put("LAST "), 0);
  EXPECT_TRUE(unit_.put_last_record("END  ", 5));
  EXPECT_TRUE(unit_.is_open());
  EXPECT_EQ(read_file(name), cards({"FIRST", "LAST ", "END  "})) << "the deck is in the file, cut, before the close";
  EXPECT_EQ(put("AFTER"), 1) << "no card after the last one";
  EXPECT_FALSE(unit_.is_open());
  EXPECT_EQ(read_file(name), cards({"FIRST", "LAST ", "END  "}));

  // A device takes the last record as it comes.
  ASSERT_EQ(open("/dev/null"), 0);
  EXPECT_EQ(put("FIRST"), 0);
  EXPECT_TRUE(unit_.put_last_record("END  ", 5));
  int32_t status = -7;
  finish_deck(unit_, status);
  EXPECT_EQ(status, 0);
}

// A failed write of the last record, or of the block before it: the cards that
// reached the file whole are kept, nothing of the last record, and the writer
// sees the failure.
TEST_F(DeckRewriteTest, AFailedLastRecordLeavesNoPartOfIt) {
  const std::string name = dir_.file("deck.inp");
  for (long k = 1; k <= 2; ++k) {
    write_file(name, old_deck(10));
    ASSERT_EQ(open(name), 0);
    EXPECT_EQ(put("CARD1"), 0);
    unit_.fail_block_write(k);  // 1: the block of CARD1, 2: the last record
    EXPECT_FALSE(unit_.put_last_record("END  ", 5)) << k;
    EXPECT_FALSE(unit_.is_open()) << k;
    EXPECT_EQ(read_file(name), k == 1 ? "" : cards({"CARD1"})) << k;
  }
  ASSERT_EQ(open(name), 0);
  const std::string too_long(static_cast<int>(DeckOutput::kRecordRoom), 'E');
  EXPECT_FALSE(unit_.put_last_record(too_long.data(), too_long.size()));
  EXPECT_FALSE(unit_.is_open());
  EXPECT_FALSE(unit_.put_last_record("END  ", 5)) << "the unit is closed";
}

// A run that stops anywhere leaves an END card only as the last card of the
// complete deck: seen at every change of the file's size, when a kill would
// leave the file as it is.
std::string g_watched;
std::vector<std::string> g_seen;
void look_at_the_file() { g_seen.push_back(read_file(g_watched)); }

TEST_F(DeckRewriteTest, AtEverySizeChangeTheFileHoldsNoEndCardBeforeTheDeckIsComplete) {
  g_watched = dir_.file("deck.inp");
  constexpr int kCards = 120000;  // two blocks
  std::string deck;
  for (int i = 0; i < kCards; ++i) deck += "NEW" + std::to_string(i) + "\r\n";
  deck += "END  \r\n";
  ASSERT_GT(deck.size(), kDeckBlockSize);
  struct Old {
    size_t cards;
    size_t changes;  // of the file's size during the run
  };
  // No old file: two blocks and the END card extend it. A shorter one: the open
  // cuts its END card off, then the same. A longer one: cut at the open and
  // after the new cards, then the END card.
  for (const Old old : {Old{0, 3}, Old{10, 4}, Old{5000, 4}, Old{30000, 3}}) {
    size_t changes = 0;
    for (long k = 1; k <= 6; ++k) {
      g_seen.clear();
      write_file(g_watched, old_deck(old.cards));
      unit_.before_size_change(k, look_at_the_file);
      ASSERT_EQ(open(g_watched), 0);
      for (int i = 0; i < kCards; ++i) ASSERT_EQ(put("NEW" + std::to_string(i)), 0);
      EXPECT_TRUE(unit_.put_last_record("END  ", 5));
      int32_t status = -7;
      finish_deck(unit_, status);
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(read_file(g_watched) == deck);
      unit_.before_size_change(0, nullptr);
      changes += g_seen.size();
      for (const std::string& seen : g_seen) {
        const bool untouched = seen == old_deck(old.cards);
        EXPECT_TRUE(untouched || seen.find("END") == std::string::npos)
            << old.cards << " old cards, size change " << k << ": an END card before the deck is complete";
      }
    }
    EXPECT_EQ(changes, old.changes) << old.cards << " old cards";
  }
}

// Only the file that was opened is written, cut or extended: a name moved to
// another file during the run leaves that file alone, and the deck is not
// reported complete, for its name no longer leads to it.
TEST_F(DeckRewriteTest, ANameMovedDuringTheRunLeavesTheOtherFileAlone) {
  struct Case {
    const char* what;
    bool through_link;                 // deck.inp a symbolic link to target.inp
    void (*move)(const TempDir& dir);  // after the open
    bool name_left;                    // deck.inp still exists, and must read as other.inp
    const char* opened;                // the name of the file that was opened, afterwards
  };
  const std::vector<Case> cases = {
      {"renamed, another file in its place", false,
       [](const TempDir& d) {
         ASSERT_EQ(rename(d.file("deck.inp").c_str(), d.file("moved.inp").c_str()), 0);
         ASSERT_EQ(link(d.file("other.inp").c_str(), d.file("deck.inp").c_str()), 0);
       },
       true, "moved.inp"},
      {"renamed", false,
       [](const TempDir& d) { ASSERT_EQ(rename(d.file("deck.inp").c_str(), d.file("moved.inp").c_str()), 0); },
       false, "moved.inp"},
      {"a symbolic link pointed elsewhere", true,
       [](const TempDir& d) {
         ASSERT_EQ(unlink(d.file("deck.inp").c_str()), 0);
         ASSERT_EQ(symlink("other.inp", d.file("deck.inp").c_str()), 0);
       },
       true, "target.inp"},
  };
  // Longer than the deck at first, shorter than it in the end.
  const std::string other(kDeckBlockSize + 11, 'o');
  for (const Case& c : cases) {
    for (size_t old_cards : {0, 3, 30000}) {
      const std::string at = std::string(c.what) + ", " + std::to_string(old_cards) + " old cards";
      TempDir dir;
      const std::string name = dir.file("deck.inp");
      write_file(dir.file("other.inp"), other);
      write_file(dir.file(c.through_link ? "target.inp" : "deck.inp"), old_deck(old_cards));
      if (c.through_link) {
        ASSERT_EQ(symlink("target.inp", name.c_str()), 0);
      }
      ASSERT_EQ(open(name), 0);
      EXPECT_EQ(put("FIRST"), 0);
      c.move(dir);
      for (int i = 0; i < 200000; ++i) ASSERT_EQ(put("NEW" + std::to_string(i)), 0);  // blocks reach the file
      EXPECT_FALSE(unit_.put_last_record("END  ", 5)) << at;
      EXPECT_FALSE(unit_.is_open()) << at;
      EXPECT_TRUE(read_file(dir.file("other.inp")) == other) << at << ": the other file was changed";
      EXPECT_EQ(test::file_exists(name), c.name_left) << at;
      const std::string opened = read_file(dir.file(c.opened));
      EXPECT_GT(opened.size(), kDeckBlockSize) << at;
      EXPECT_EQ(opened.find("END"), std::string::npos) << at;
      EXPECT_EQ(opened.substr(0, 7), "FIRST\r\n") << at;
    }
  }

  // The same seen by finish_deck, for a deck closed without a last record.
  const std::string name = dir_.file("deck.inp");
  ASSERT_EQ(open(name), 0);
  EXPECT_EQ(put("FIRST"), 0);
  ASSERT_EQ(rename(name.c_str(), dir_.file("moved.inp").c_str()), 0);
  int32_t status = -7;
  finish_deck(unit_, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(dir_.file("moved.inp")), cards({"FIRST"}));
}

// One writer at a time: a regular file that another run holds (its exclusive
// lock) is not opened, and nothing of it changes; once free it opens.
TEST_F(DeckRewriteTest, AFileAnotherRunWritesIsNotOpened) {
  const std::string name = dir_.file("deck.inp");
  const std::string old = old_deck(3);
  write_file(name, old);
  const int other_run = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(open(name), 1);
  EXPECT_FALSE(unit_.is_open());
  EXPECT_EQ(read_file(name), old);
  ASSERT_EQ(::close(other_run), 0);

  ASSERT_EQ(open(name), 0);
  EXPECT_EQ(put("NEW"), 0);
  // While the unit writes it, the file is locked for others.
  const int later_run = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(later_run, 0);
  EXPECT_NE(flock(later_run, LOCK_EX | LOCK_NB), 0);
  int32_t status = -7;
  finish_deck(unit_, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(flock(later_run, LOCK_EX | LOCK_NB), 0) << "the close releases the lock";
  ::close(later_run);
}

// The files kept off (the run's model file and log) are never opened as the
// deck, whatever name leads to them; nothing of them changes.
TEST_F(DeckRewriteTest, KeptOffFilesAreNotOpenedByAnyName) {
  const std::string model = dir_.file("m.binp"), log = dir_.file("run.log");
  write_file(model, std::string("EXE100 model bytes\r\nEND  \r\n"));
  write_file(log, std::string("log text\n"));
  ASSERT_EQ(symlink("m.binp", dir_.file("link.inp").c_str()), 0);
  ASSERT_EQ(link(log.c_str(), dir_.file("hard.inp").c_str()), 0);
  struct stat m {}, l {};
  ASSERT_EQ(stat(model.c_str(), &m), 0);
  ASSERT_EQ(stat(log.c_str(), &l), 0);
  const FileIdentity kept[2] = {{static_cast<uint64_t>(m.st_dev), static_cast<uint64_t>(m.st_ino)},
                                {static_cast<uint64_t>(l.st_dev), static_cast<uint64_t>(l.st_ino)}};
  ASSERT_TRUE(unit_.keep_off(kept, 2));
  for (const std::string& name : {model, log, dir_.file("link.inp"), dir_.file("hard.inp")}) {
    EXPECT_EQ(open(name), 1) << name;
    EXPECT_FALSE(unit_.is_open()) << name;
  }
  EXPECT_EQ(read_file(model), "EXE100 model bytes\r\nEND  \r\n");
  EXPECT_EQ(read_file(log), "log text\n");
  ASSERT_EQ(open(dir_.file("deck.inp")), 0) << "other files open";
  EXPECT_FALSE(unit_.writes_to(kept[0]));
  struct stat d {};
  ASSERT_EQ(stat(dir_.file("deck.inp").c_str(), &d), 0);
  EXPECT_TRUE(unit_.writes_to({static_cast<uint64_t>(d.st_dev), static_cast<uint64_t>(d.st_ino)}));
  int32_t status = -7;
  close_deck(unit_, status);
  EXPECT_FALSE(unit_.writes_to({static_cast<uint64_t>(d.st_dev), static_cast<uint64_t>(d.st_ino)}));

  EXPECT_FALSE(unit_.keep_off(kept, kDeckKeptOff + 1)) << "more than the unit keeps";
  EXPECT_TRUE(unit_.keep_off(nullptr, 0));
  ASSERT_EQ(open(log), 0) << "cleared";
}

// Files that are not regular files are written as they come: nothing is cut.
TEST_F(DeckRewriteTest, DevicesAreWrittenWithoutCutting) {
  ASSERT_EQ(open("/dev/null"), 0);
  EXPECT_EQ(put("NODE "), 0);
  int32_t status = -7;
  finish_deck(unit_, status);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace mkdeck

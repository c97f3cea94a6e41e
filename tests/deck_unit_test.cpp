// The DeckUnit: opening, truncation, buffering, and that no failed write or
// close of the file passes as success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "deck/card.h"
#include "deck/deck_unit.h"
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
    deck_fail_block_write(0);
    deck_fail_record(0);
    int32_t status = 0;
    close_deck(status);
  }

  int32_t open(const std::string& name) {
    int32_t status = -7;
    open_deck(name.data(), static_cast<int32_t>(name.size()), status);
    return status;
  }

  // One card as a writer puts it: returns the writer's status.
  static int32_t put(const std::string& text) {
    int32_t status = 0;
    Card c;
    c.literal(text);
    put_card(c, status);
    return status;
  }

  TempDir dir_;
};

TEST_F(DeckUnitTest, CardsReachTheFileInOrderWithCrLf) {
  const std::string name = dir_.file("deck.inp");
  ASSERT_EQ(open(name), 0);
  EXPECT_TRUE(deck_is_open());
  EXPECT_EQ(put("TITLE"), 0);
  EXPECT_EQ(put(""), 0);
  EXPECT_EQ(put("END  "), 0);
  int32_t status = -7;
  finish_deck(status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(deck_is_open());
  EXPECT_EQ(read_file(name), cards({"TITLE", "", "END  "}));
}

TEST_F(DeckUnitTest, OpenRewritesAnExistingLongerFile) {
  const std::string name = dir_.file("deck.inp");
  write_file(name, std::string(5000, 'x'));
  ASSERT_EQ(open(name), 0);
  EXPECT_EQ(put("NODE "), 0);
  int32_t status = -7;
  close_deck(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), cards({"NODE "}));

  // Opened and closed without a card, the file is left empty.
  ASSERT_EQ(open(name), 0);
  close_deck(status);
  EXPECT_EQ(read_file(name), "");
}

TEST_F(DeckUnitTest, NamesThatCannotBeOpenedLeaveTheUnitClosed) {
  const std::string with_zero = dir_.file("deck") + std::string(1, '\0') + "x";
  for (const std::string& name :
       {dir_.file("missing/deck.inp"), dir_.path(), std::string(), with_zero}) {
    EXPECT_EQ(open(name), 1) << name;
    EXPECT_FALSE(deck_is_open());
    EXPECT_EQ(put("NODE "), 1) << "a writer after a failed open fails";
  }
  EXPECT_FALSE(test::file_exists(dir_.file("deck")));

  int32_t status = -7;
  const std::string name = dir_.file("deck.inp");
  open_deck(name.c_str(), -5, status);  // a negative length counts as 0
  EXPECT_EQ(status, 1);
}

TEST_F(DeckUnitTest, OpenUsesOnlyTheGivenLengthOfTheName) {
  const std::string name = dir_.file("deck.inp");
  const std::string longer = name + "IGNORED";
  int32_t status = -7;
  open_deck(longer.c_str(), static_cast<int32_t>(name.size()), status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(put("END  "), 0);
  close_deck(status);
  EXPECT_EQ(read_file(name), cards({"END  "}));
}

TEST_F(DeckUnitTest, CloseAndFinishOnAClosedUnit) {
  int32_t status = -7;
  close_deck(status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(deck_is_open());
  finish_deck(status);
  EXPECT_EQ(status, 1) << "nothing was written: not a success";
  flush_deck(status);
  EXPECT_EQ(status, 1);
}

// A full device takes nothing: buffered cards may be accepted, but the flush or
// the finish that hands them to the file reports the failure.
TEST_F(DeckUnitTest, FullDeviceIsReportedByFlushAndFinish) {
  ASSERT_EQ(open("/dev/full"), 0);
  EXPECT_EQ(put("NODE "), 0);
  int32_t status = -7;
  flush_deck(status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(deck_is_open());

  ASSERT_EQ(open("/dev/full"), 0);
  EXPECT_EQ(put("NODE "), 0);
  finish_deck(status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(deck_is_open());
}

TEST_F(DeckUnitTest, FullDeviceFailsACardOnceABlockIsDue) {
  ASSERT_EQ(open("/dev/full"), 0);
  const std::string text(100, 'A');
  long written = 0;
  while (put(text) == 0) ++written;
  EXPECT_FALSE(deck_is_open());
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
    deck_fail_block_write(k);
    long written = 0;
    while (put(text) == 0) ++written;
    EXPECT_FALSE(deck_is_open()) << k;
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
    deck_fail_block_write(1);
    int32_t status = -7;
    if (finish != 0) {
      finish_deck(status);
    } else {
      flush_deck(status);
    }
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(deck_is_open());
    EXPECT_EQ(read_file(name), "");
  }
}

// The k-th record fails: the cards before it are kept, the unit is closed, and
// every later card fails too.
TEST_F(DeckUnitTest, KthRecordFails) {
  for (long k = 1; k <= 4; ++k) {
    const std::string name = dir_.file("deck.inp");
    ASSERT_EQ(open(name), 0);
    deck_fail_record(k);
    std::vector<std::string> kept;
    for (int i = 1; i <= 5; ++i) {
      const std::string text = "CARD" + std::to_string(i);
      const int32_t status = put(text);
      EXPECT_EQ(status, i < k ? 0 : 1) << "k=" << k << " card " << i;
      if (status == 0) kept.push_back(text);
    }
    EXPECT_FALSE(deck_is_open());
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
    ASSERT_TRUE(put_card(c, status));
    expected.append(c.text());
    expected += "\r\n";
  }
  int32_t status = -7;
  finish_deck(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), expected);
}

TEST_F(DeckUnitTest, RecordLongerThanABlockGoesStraightThrough) {
  const std::string name = dir_.file("deck.inp");
  ASSERT_EQ(open(name), 0);
  const std::string big(kDeckBlockSize + 10, 'Z');
  EXPECT_EQ(put("FIRST"), 0);
  EXPECT_TRUE(deck_put_record(big.data(), static_cast<int>(big.size())));
  EXPECT_EQ(put("LAST "), 0);
  int32_t status = -7;
  finish_deck(status);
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
      finish_deck(status);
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
  close_deck(status);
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
    deck_fail_block_write(k);
    while (put(text) == 0) {
    }
    EXPECT_FALSE(deck_is_open());
    const std::string deck = read_file(name);
    EXPECT_EQ(deck.size() % 100, 0u) << k;
    EXPECT_LE(deck.size(), static_cast<size_t>(k - 1) * kDeckBlockSize) << k;
    EXPECT_EQ(deck.find('O'), std::string::npos) << k << ": old content left behind";
    EXPECT_EQ(deck.find("END"), std::string::npos) << k;
  }

  // A failed card: the cards before it, and nothing of the old file.
  write_file(name, old_deck(10));
  ASSERT_EQ(open(name), 0);
  deck_fail_record(3);
  EXPECT_EQ(put("CARD1"), 0);
  EXPECT_EQ(put("CARD2"), 0);
  EXPECT_EQ(put("CARD3"), 1);
  EXPECT_EQ(read_file(name), cards({"CARD1", "CARD2"}));
}

// Files that are not regular files are written as they come: nothing is cut.
TEST_F(DeckRewriteTest, DevicesAreWrittenWithoutCutting) {
  ASSERT_EQ(open("/dev/null"), 0);
  EXPECT_EQ(put("NODE "), 0);
  int32_t status = -7;
  finish_deck(status);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace mkdeck

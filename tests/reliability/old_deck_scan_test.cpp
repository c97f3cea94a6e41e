// An old deck is read before it is rewritten in place, to find its first END
// card. A sparse file (a deck a program cut longer, or wrote with holes) is
// read by its data, not its length: its holes hold zeros and no END card,
// and are passed over. The cut is where a read of every byte would put it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "deck/deck_unit.h"
#include "deck/parallel_cards.h"
#include "reliability_support.h"

namespace mkdeck::reliability {
namespace {

// Bytes this process has read through read and pread (/proc/self/io, every
// thread's).
long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

struct Piece {
  int64_t at;
  std::string bytes;
};

constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kMiB = int64_t{1} << 20;

TEST(OldDeckScan, ASparseOldDeckIsReadByItsDataNotItsLength) {
  const std::string cards = "TITLE\r\nNODE          1\r\n";
  const std::string end = "END  \r\n";
  const std::string ended_line = "NODE          2\r\n" + end + "NODE          3\r\n";
  // Stretches of 64 KiB of cards every 128 MiB, the ninth with an END card.
  std::vector<Piece> stretches;
  std::string stretch;
  while (stretch.size() < 65536) stretch += "NODE          4\r\n";
  for (int64_t k = 0; k < 16; ++k) stretches.push_back({k * 128 * kMiB, stretch});
  stretches[8].bytes += ended_line;
  const struct Case {
    const char* what;
    std::vector<Piece> pieces;  // written into a file of `size` bytes, holes elsewhere
    int64_t size;
    int64_t cut;  // where the file is cut when it is opened as the deck
  } cases[] = {
      // The END card after a hole has no line end before it: taken as the
      // last card, as a file without holes whose last card follows a NUL.
      {"cards, a hole of 2 GiB, END", {{0, cards}, {2 * kGiB, end}}, 2 * kGiB + 7, 2 * kGiB},
      {"cards, a hole, a line with END, a hole, END",
       {{0, cards}, {kGiB, ended_line}, {2 * kGiB - 7, end}},
       2 * kGiB,
       kGiB + 17},
      {"sixteen stretches of data, the ninth with END, END at the end",
       [&] {
         std::vector<Piece> p = stretches;
         p.push_back({2 * kGiB - 7, end});
         return p;
       }(),
       2 * kGiB, 8 * 128 * kMiB + static_cast<int64_t>(stretch.size()) + 17},
      {"two decks joined, a hole between them",
       {{0, cards + end}, {kGiB, cards + end}},
       kGiB + static_cast<int64_t>(cards.size() + end.size()),
       static_cast<int64_t>(cards.size())},
  };
  Workers three(3);
  for (const Case& c : cases) {
    for (Workers* workers : {static_cast<Workers*>(nullptr), &three}) {
      const std::string at = std::string(c.what) + (workers == nullptr ? ", one thread" : ", three threads");
      ScratchDir dir;
      const std::string path = dir.file("old.inp");
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, c.size), 0);
      for (const Piece& p : c.pieces) {
        ASSERT_EQ(pwrite(fd, p.bytes.data(), p.bytes.size(), p.at), static_cast<ssize_t>(p.bytes.size())) << at;
      }
      ASSERT_EQ(close(fd), 0);

      const long long before = bytes_read();
      DeckUnit unit(workers);
      ASSERT_TRUE(unit.open(path)) << at;
      const long long read = bytes_read() - before;
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, c.cut) << at;
      // The data (at most 1.1 MiB here), each of a few blocks, not the 2 GiB.
      EXPECT_LT(read, 16 * kMiB) << at;
      EXPECT_TRUE(unit.close());
    }
  }
}

}  // namespace
}  // namespace mkdeck::reliability

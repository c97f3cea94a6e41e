// Reads a deck with the deck reader and says what it took: the wall time of
// the read, the cards and rows, and the bytes of the arrays it returns (the
// peak memory of the process is to be compared with these).
//
//   bench_read_deck DECK [THREADS [TIMES]]
//
// With TIMES above 1 the deck is read that many times in this process, each
// read into arrays obtained afresh: the first read's memory is new to the
// process (and on some machines costs much to touch for the first time), the
// later reads get memory the process has held before.
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "reader/deck.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: bench_read_deck DECK [THREADS [TIMES]]\n");
    return 2;
  }
  mkdeck::reader::ReadOptions options;
  if (argc >= 3) options.threads = std::atoi(argv[2]);
  const int times = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
  for (int time = 1; time <= times; ++time) {
    mkdeck::reader::Deck deck;
    mkdeck::reader::ReadError error;
    const auto start = std::chrono::steady_clock::now();
    const int result = mkdeck::reader::read_deck(argv[1], deck, error, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 1) {
      std::fprintf(stderr, "bench_read_deck: %s\n", error.text().c_str());
      return 1;
    }
    int64_t rows = 0;
    size_t bytes = 0;
    for (const mkdeck::reader::Rows& r : deck.families) {
      rows += r.count;
      for (const mkdeck::reader::Column& c : r.columns) {
        bytes += c.ints.capacity() * sizeof(int32_t) + c.reals.capacity() * sizeof(double);
      }
    }
    std::printf("read %lld bytes, %lld cards, %lld rows in %.3f s; arrays %.1f MiB%s\n",
                static_cast<long long>(deck.summary.bytes), static_cast<long long>(deck.summary.cards),
                static_cast<long long>(rows), seconds, static_cast<double>(bytes) / (1 << 20),
                time == 1 ? "" : " (memory held before)");
  }
  return 0;
}

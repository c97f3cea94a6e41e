// Table-driven checks of card writers: one writer call and the exact cards it
// must write, CR LF included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deck/deck_unit.h"

namespace mkdeck::test {

struct CardCase {
  std::string name;
  std::function<void(DeckUnit&, int32_t&)> write;
  std::vector<std::string> lines;  // the cards the call writes, in order
};

// The whole deck text of each call, with status 0 (also when the caller passed 1).
void expect_decks(const std::vector<CardCase>& cases);

// As expect_decks; then that the call writes nothing on a closed deck; then,
// for every card k, that a failed k-th record stops it there with status 1 and
// leaves exactly the cards before it. Each check runs on the calling thread
// and again with its card loops rendered in chunks by worker threads.
void check_cases(const std::vector<CardCase>& cases);

}  // namespace mkdeck::test

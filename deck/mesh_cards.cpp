// The cards that open the deck and carry the mesh: TITLE, CNTND/NODE, CNTEL,
// SOLID/RUBB, SHELL, GAP (two-node and six-node) and TRUSS.
//
// Node fields print the stored 0-based index plus 1, element numbers count from
// 1 in the order written. Both are 32-bit signed values that wrap around (an
// index of 2147483647 prints as asterisks); nothing is range-checked.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "base/storage.h"
#include "deck/card.h"
#include "deck/cards.h"
#include "deck/numbering.h"
#include "deck/parallel_cards.h"

namespace mkdeck {
namespace {

// Entry k (0-based) of element i (0-based) in an array with n values per element.
size_t at(int64_t i, size_t n, size_t k = 0) { return static_cast<size_t>(i) * n + k; }

// The card number of element i (1-based, wrapping around as the deck's numbers
// do): the element numbers of a family count from 1.
int32_t number_of(int64_t i) { return add_wrapping(static_cast<int32_t>(i), 1); }

void write_title_card(DeckOutput& deck, const char* text, int32_t& status) {
  status = 0;
  Card card;
  card.keyword("TITLE").literal(text);
  put_card(deck, card, status);
}

// Elements per range of a scan that the workers share.
constexpr int64_t kScanGrain = 1 << 16;

// A table of the node numbers of `count` solids: it reaches the largest number
// among them, with at most one entry per solid (a tetrahedral mesh has several
// solids per node, so this covers it; numbers beyond are rendered).
IntegerFieldTable node_number_table(int32_t count, const int32_t* nodes, Workers* workers) {
  if (count <= 0) return IntegerFieldTable(0);
  std::atomic<int32_t> top{0};
  parallel_for(workers, count, kScanGrain, [&](int64_t first, int64_t last) {
    int32_t range_top = 0;
    for (size_t k = at(first, 4); k < at(last, 4); ++k) range_top = std::max(range_top, nodes[k]);
    raise_to(top, range_top);
  });
  const int64_t limit = std::min<int64_t>(int64_t{top.load()} + 2, count);
  return IntegerFieldTable(static_cast<int32_t>(limit), workers);
}

// How many of the solids before element i are ordinary (flag 0), for a chunk
// of SOLID and RUBB cards that starts anywhere: a count per block of 4096
// solids, then the flags of i's own block. Without storage for the counts, the
// flags are counted from the first solid.
class OrdinaryCounts {
 public:
  static constexpr int64_t kBlock = 4096;
  OrdinaryCounts(int32_t count, const int32_t* flags, Workers* workers) : flags_(flags) {
    if (count <= 0) return;
    const int64_t blocks = (count + kBlock - 1) / kBlock;
    if (!obtained([&] { per_block_.resize(static_cast<size_t>(blocks)); })) return;
    // Each block's own count, then the counts before each block.
    parallel_for(workers, blocks, kScanGrain / kBlock, [&](int64_t first, int64_t last) {
      for (int64_t b = first; b < last; ++b) {
        const int64_t end = std::min<int64_t>(count, (b + 1) * kBlock);
        int64_t ordinary = 0;
        for (int64_t i = b * kBlock; i < end; ++i) ordinary += flags[i] == 0 ? 1 : 0;
        per_block_[static_cast<size_t>(b)] = ordinary;
      }
    });
    int64_t before = 0;
    for (int64_t& block : per_block_) before += std::exchange(block, before);
  }
  int64_t before(int64_t i) const {
    int64_t from = 0, ordinary = 0;
    if (!per_block_.empty()) {
      from = i / kBlock * kBlock;
      ordinary = per_block_[static_cast<size_t>(i / kBlock)];
    }
    for (int64_t k = from; k < i; ++k) ordinary += flags_[k] == 0 ? 1 : 0;
    return ordinary;
  }

 private:
  const int32_t* flags_;
  std::vector<int64_t> per_block_;
};

}  // namespace

void write_title(DeckOutput& deck, int32_t& status) {
  write_title_card(deck, " QXv1.0 for OSTERVALE MODELER V11.0", status);
}

void write_title_v2(DeckOutput& deck, int32_t& status) {
  write_title_card(deck, " QXv2.0 for OSTERVALE MODELER V11.0", status);
}

void write_node(DeckOutput& deck, int32_t count, const float* xyz, int32_t& status) {
  status = 0;
  Card cntnd;
  cntnd.keyword("CNTND     ").integer(10, count);
  if (!put_card(deck, cntnd, status)) return;
  put_cards(deck, count, [&](Card& card, int64_t i) {
    card.keyword("NODE ")
        .integer(10, number_of(i))
        .scaled(15, 8, xyz[at(i, 3, 0)])
        .scaled(15, 8, xyz[at(i, 3, 1)])
        .scaled(15, 8, xyz[at(i, 3, 2)]);
  }, status);
}

void write_cntel(DeckOutput& deck, int32_t solid_count, int32_t shell_count, int32_t gap_count, int32_t& status) {
  status = 0;
  Card card;
  card.keyword("CNTEL").integer(10, solid_count).integer(10, shell_count).integer(10, gap_count);
  put_card(deck, card, status);
}

void write_cntel_v2(DeckOutput& deck, int32_t solid_count, int32_t shell_count, int32_t gap_count,
                    int32_t rubber_count, int32_t truss_count, int32_t& status) {
  status = 0;
  Card card;
  card.keyword("CNTEL")
      .integer(10, solid_count)
      .integer(10, shell_count)
      .integer(10, gap_count)
      .integer(10, rubber_count)
      .integer(10, truss_count);
  put_card(deck, card, status);
}

// Ordinary solids (flag 0) become SOLID cards, the others RUBB cards; each kind
// is numbered on its own, the cards come out in element order.
void write_solid(DeckOutput& deck, int32_t count, const int32_t* flags, const int32_t* nodes, Workers* workers,
                 int32_t& status) {
  status = 0;
  const IntegerFieldTable numbers = node_number_table(count, nodes, workers);
  const OrdinaryCounts ordinary(count, flags, workers);
  // The state of a run of cards: the ordinary solids before the next card
  // (the rest before it are rubber).
  put_cards(deck, count, [&](int64_t first) { return ordinary.before(first); },
            [&](Card& card, int64_t i, int64_t& ordinary_before) {
              if (flags[i] == 0) {
                card.keyword("SOLID").integer(10, number_of(ordinary_before++));
              } else {
                card.keyword("RUBB ").integer(10, number_of(i - ordinary_before));
              }
              card.integer(10, node_number(nodes[at(i, 4, 0)]), numbers)
                  .integer(10, node_number(nodes[at(i, 4, 1)]), numbers)
                  .integer(10, node_number(nodes[at(i, 4, 2)]), numbers)
                  .integer(10, node_number(nodes[at(i, 4, 3)]), numbers);
              if (flags[i] == 0) card.literal("    4");
            }, status);
}

// The shell's nodes go out first, third, second.
void write_shell(DeckOutput& deck, int32_t count, const int32_t* nodes, const float* param, int32_t& status) {
  status = 0;
  put_cards(deck, count, [&](Card& card, int64_t i) {
    card.keyword("SHELL")
        .integer(10, number_of(i))
        .integer(10, node_number(nodes[at(i, 3, 0)]))
        .integer(10, node_number(nodes[at(i, 3, 2)]))
        .integer(10, node_number(nodes[at(i, 3, 1)]))
        .integer(5, 3)
        .exponent(10, 3, param[i]);
  }, status);
}

void write_gap(DeckOutput& deck, int32_t first_number, int32_t count, const int32_t* nodes, const float* param,
               const float* vec, int32_t& status) {
  status = 0;
  put_cards(deck, count, [&](Card& card, int64_t i) {
    card.keyword("GAP  ")
        .integer(10, add_wrapping(first_number, number_of(i)))
        .integer(10, node_number(nodes[at(i, 2, 0)]))
        .integer(10, node_number(nodes[at(i, 2, 1)]))
        .scaled(15, 8, param[i])
        .scaled(15, 8, vec[at(i, 3, 0)])
        .scaled(15, 8, vec[at(i, 3, 1)])
        .scaled(15, 8, vec[at(i, 3, 2)]);
  }, status);
}

// The six-node GAP card carries no number: its first field is a node.
void write_gap_v2(DeckOutput& deck, int32_t count, const int32_t* nodes, int32_t& status) {
  status = 0;
  put_cards(deck, count, [&](Card& card, int64_t i) {
    card.keyword("GAP  ");
    for (size_t k = 0; k < 6; ++k) card.integer(10, node_number(nodes[at(i, 6, k)]));
  }, status);
}

void write_truss(DeckOutput& deck, int32_t first_number, int32_t count, const int32_t* nodes, int32_t& status) {
  status = 0;
  put_cards(deck, count, [&](Card& card, int64_t i) {
    card.keyword("TRUSS")
        .integer(10, add_wrapping(first_number, number_of(i)))
        .integer(10, node_number(nodes[at(i, 2, 0)]))
        .integer(10, node_number(nodes[at(i, 2, 1)]));
  }, status);
}

}  // namespace mkdeck

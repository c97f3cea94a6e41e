// The cards that open the deck and carry the mesh: TITLE, CNTND/NODE, CNTEL,
// SOLID/RUBB, SHELL, GAP (two-node and six-node) and TRUSS.
//
// Node fields print the stored 0-based index plus 1, element numbers count from
// 1 in the order written. Both are 32-bit signed values that wrap around (an
// index of 2147483647 prints as asterisks); nothing is range-checked.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "deck/card.h"
#include "deck/cards.h"
#include "deck/numbering.h"

namespace mkdeck {
namespace {

// Entry k (0-based) of element i (0-based) in an array with n values per element.
size_t at(int32_t i, size_t n, size_t k = 0) { return static_cast<size_t>(i) * n + k; }

void write_title_card(const char* text, int32_t& status) {
  status = 0;
  Card card;
  card.keyword("TITLE").literal(text);
  put_card(card, status);
}

// A table of the node numbers of `count` solids: it reaches the largest number
// among them, with at most one entry per solid (a tetrahedral mesh has several
// solids per node, so this covers it; numbers beyond are rendered).
IntegerFieldTable node_number_table(int32_t count, const int32_t* nodes) {
  if (count <= 0) return IntegerFieldTable(0);
  int32_t top = 0;
  for (size_t k = 0; k < at(count, 4); ++k) top = std::max(top, nodes[k]);
  const int64_t limit = std::min<int64_t>(int64_t{top} + 2, count);
  return IntegerFieldTable(static_cast<int32_t>(limit));
}

}  // namespace

void write_title(int32_t& status) {
  write_title_card(" QXv1.0 for OSTERVALE MODELER V11.0", status);
}

void write_title_v2(int32_t& status) {
  write_title_card(" QXv2.0 for OSTERVALE MODELER V11.0", status);
}

void write_node(int32_t count, const float* xyz, int32_t& status) {
  status = 0;
  Card cntnd;
  cntnd.keyword("CNTND     ").integer(10, count);
  if (!put_card(cntnd, status)) return;
  for (int32_t i = 0; i < count; ++i) {
    Card card;
    card.keyword("NODE ")
        .integer(10, i + 1)
        .scaled(15, 8, xyz[at(i, 3, 0)])
        .scaled(15, 8, xyz[at(i, 3, 1)])
        .scaled(15, 8, xyz[at(i, 3, 2)]);
    if (!put_card(card, status)) return;
  }
}

void write_cntel(int32_t solid_count, int32_t shell_count, int32_t gap_count, int32_t& status) {
  status = 0;
  Card card;
  card.keyword("CNTEL").integer(10, solid_count).integer(10, shell_count).integer(10, gap_count);
  put_card(card, status);
}

void write_cntel_v2(int32_t solid_count, int32_t shell_count, int32_t gap_count,
                    int32_t rubber_count, int32_t truss_count, int32_t& status) {
  status = 0;
  Card card;
  card.keyword("CNTEL")
      .integer(10, solid_count)
      .integer(10, shell_count)
      .integer(10, gap_count)
      .integer(10, rubber_count)
      .integer(10, truss_count);
  put_card(card, status);
}

// Ordinary solids (flag 0) become SOLID cards, the others RUBB cards; each kind
// is numbered on its own, the cards come out in element order.
void write_solid(int32_t count, const int32_t* flags, const int32_t* nodes, int32_t& status) {
  status = 0;
  int32_t solid_number = 0;
  int32_t rubber_number = 0;
  const IntegerFieldTable numbers = node_number_table(count, nodes);
  for (int32_t i = 0; i < count; ++i) {
    const bool ordinary = flags[i] == 0;
    Card card;
    if (ordinary) {
      card.keyword("SOLID").integer(10, ++solid_number);
    } else {
      card.keyword("RUBB ").integer(10, ++rubber_number);
    }
    card.integer(10, node_number(nodes[at(i, 4, 0)]), numbers)
        .integer(10, node_number(nodes[at(i, 4, 1)]), numbers)
        .integer(10, node_number(nodes[at(i, 4, 2)]), numbers)
        .integer(10, node_number(nodes[at(i, 4, 3)]), numbers);
    if (ordinary) card.literal("    4");
    if (!put_card(card, status)) return;
  }
}

// The shell's nodes go out first, third, second.
void write_shell(int32_t count, const int32_t* nodes, const float* param, int32_t& status) {
  status = 0;
  for (int32_t i = 0; i < count; ++i) {
    Card card;
    card.keyword("SHELL")
        .integer(10, i + 1)
        .integer(10, node_number(nodes[at(i, 3, 0)]))
        .integer(10, node_number(nodes[at(i, 3, 2)]))
        .integer(10, node_number(nodes[at(i, 3, 1)]))
        .integer(5, 3)
        .exponent(10, 3, param[i]);
    if (!put_card(card, status)) return;
  }
}

void write_gap(int32_t first_number, int32_t count, const int32_t* nodes, const float* param,
               const float* vec, int32_t& status) {
  status = 0;
  for (int32_t i = 0; i < count; ++i) {
    Card card;
    card.keyword("GAP  ")
        .integer(10, add_wrapping(first_number, i + 1))
        .integer(10, node_number(nodes[at(i, 2, 0)]))
        .integer(10, node_number(nodes[at(i, 2, 1)]))
        .scaled(15, 8, param[i])
        .scaled(15, 8, vec[at(i, 3, 0)])
        .scaled(15, 8, vec[at(i, 3, 1)])
        .scaled(15, 8, vec[at(i, 3, 2)]);
    if (!put_card(card, status)) return;
  }
}

// The six-node GAP card carries no number: its first field is a node.
void write_gap_v2(int32_t count, const int32_t* nodes, int32_t& status) {
  status = 0;
  for (int32_t i = 0; i < count; ++i) {
    Card card;
    card.keyword("GAP  ");
    for (size_t k = 0; k < 6; ++k) card.integer(10, node_number(nodes[at(i, 6, k)]));
    if (!put_card(card, status)) return;
  }
}

void write_truss(int32_t first_number, int32_t count, const int32_t* nodes, int32_t& status) {
  status = 0;
  for (int32_t i = 0; i < count; ++i) {
    Card card;
    card.keyword("TRUSS")
        .integer(10, add_wrapping(first_number, i + 1))
        .integer(10, node_number(nodes[at(i, 2, 0)]))
        .integer(10, node_number(nodes[at(i, 2, 1)]));
    if (!put_card(card, status)) return;
  }
}

}  // namespace mkdeck

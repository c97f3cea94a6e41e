#include "tools/binp/layout.h"

#include <cstddef>

namespace mkdeck::binp {
namespace {

// A count that only decides whether a block is present counts as 0 when negative.
int64_t present(int32_t count) { return count > 0 ? count : 0; }

constexpr int64_t kHeaderBytes = 40;
constexpr int64_t kControlBytes = 208;

}  // namespace

int64_t load_step_bytes(const LoadStep& s) {
  const int64_t items = present(s.nItem);
  int64_t bytes = 4 + 4 + 16 * present(s.nPoint) + 4 + 4 * items;  // kind, nPoint, points, nItem, nodes
  if (s.kind == 3) bytes += 8;                                      // dir
  if (s.kind < 2) {
    bytes += 24 * items;  // six value arrays
  } else if (s.kind == 2) {
    bytes += 4;  // the one pressure value
  } else {
    bytes += 4 * items;  // item_val1
  }
  return bytes;
}

int64_t link_bytes(const Link& link) { return 4 + 4 * present(link.nNode) + 24; }

int64_t group_bytes(const ElementGroup& g) {
  return 24 + 4 * present(g.nGroupSolid) + 4 * present(g.nGroupShell);
}

std::vector<FileBlock> file_layout(const Model& m) {
  std::vector<FileBlock> blocks;
  int64_t at = 0;
  auto add = [&](const char* name, int64_t size) {
    blocks.push_back({name, at, size});
    at += size;
  };
  add("header", kHeaderBytes);
  add("element block", 12 * present(m.nNodes) + 24 * present(m.nSolid) + 24 * present(m.nShell) +
                           24 * present(m.nGap) + 32 * present(m.nGap6) + 12 * present(m.nTruss));
  add("control block", kControlBytes);
  add("property block", 48 * present(m.nSolid) + 48 * present(m.nShell) + 16 * present(m.nGap) + 4);

  int64_t tables = 0;
  if (m.nTruss > 0) {
    for (int32_t t = 0; t < m.nTrussTable && static_cast<size_t>(t) < m.table_npoint.size(); ++t) {
      tables += 4 + 16 * present(m.table_npoint[static_cast<size_t>(t)]);
    }
  }
  add("truss tables", tables);

  int64_t steps = 8 + 4 + 12 * present(m.nKukan) + 4;  // reserved_real, nKukan, pairs, nLoadStep
  for (const LoadStep& s : m.load_steps) steps += load_step_bytes(s);
  steps += 4;  // nLink
  for (const Link& link : m.links) steps += link_bytes(link);
  steps += 4;  // nGroup
  for (const ElementGroup& g : m.groups) steps += group_bytes(g);
  steps += 4;  // body_flag
  add("step block", steps);

  int64_t bodies = 0;
  if (m.body_flag != 0) {
    bodies = 4 + 8 * present(m.nNodePair) + 4;  // nNodePair, node_pairs, nBody
    for (size_t b = 0; b < m.body_nface.size(); ++b) bodies += 8 + 12 * present(m.body_nface[b]);
    bodies += 4 + 16 * present(m.nBodyPair);  // nBodyPair, pairs, r1, r2
  }
  add("body block", bodies);
  return blocks;
}

}  // namespace mkdeck::binp

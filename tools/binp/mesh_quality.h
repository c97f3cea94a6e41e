// The quality of a model's mesh, as binp check reports it: solids that are
// inverted (negative volume in the node order the deck prints, a, b, c, d:
// (b - a) x (c - a) . (d - a) < 0) or degenerate (a repeated node, or a volume
// that is zero to twelve digits against the lengths of its edges from a),
// shells with a repeated node, and nodes that no element uses. Elements with a
// node index outside the node range, or with a coordinate that is not finite,
// are not judged here (check warns about them on their own).
//
// With a positive volume the right-hand normal of every face of a solid (the
// face orders of the surface extraction: a b c, a c d, a d b, b d c) points
// into the solid: a boundary triangle and a PRESS face point into the body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

namespace mkdeck::binp {

// One kind of finding: how many, and the first few of them by their 1-based
// numbers (solids and shells counted in file order from 1, as the V1 deck and
// the SOLID cards number them; nodes from 1, as the deck prints them).
struct MeshFinding {
  int64_t count = 0;
  std::vector<int64_t> first;  // at most kFirstShown
};

inline constexpr size_t kFirstShown = 5;

struct MeshQuality {
  MeshFinding inverted_solids;
  MeshFinding degenerate_solids;
  MeshFinding degenerate_shells;
  MeshFinding unused_nodes;
};

MeshQuality mesh_quality(const Model& m);

// One warning line per kind of finding that occurs.
void mesh_quality_warnings(const MeshQuality& q, std::vector<std::string>& out);

}  // namespace mkdeck::binp

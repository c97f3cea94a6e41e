/*
 * Checks a loaded model's mesh for questionable elements and nodes and reports them as warning
 * lines. mesh_quality judges each 4-node solid for a repeated node, near-zero volume or negative
 * volume, each 3-node shell for a repeated node, and finds nodes that no connectivity array names.
 * Each finding keeps a total count and the first few 1-based numbers. Element counts are clamped
 * to the arrays' sizes and node indices are range-checked, so a short or inconsistent model is
 * read only within bounds. mesh_quality_warnings then turns the findings into messages.
 */
#include "tools/binp/mesh_quality.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

// Counts every hit but keeps only the first kFirstShown numbers for the message.
void note(MeshFinding& f, int64_t number) {
  if (f.first.size() < kFirstShown) f.first.push_back(number);
  ++f.count;
}

struct SolidFindings {
  MeshFinding inverted;
  MeshFinding degenerate;
};

// Squared volume (times 6) below this fraction of the product of the squared
// edge lengths from node a: zero, to twelve digits.
constexpr double kFlat = 1e-24;

void judge_solids(const Model& m, size_t begin, size_t end, SolidFindings& out) {
  const int32_t* nodes = m.solid_nodes.data();
  const float* xyz = m.node_xyz.data();
  const auto node_count = static_cast<uint32_t>(std::max(m.nNodes, 0));
  for (size_t e = begin; e < end; ++e) {
    // Each solid has four consecutive node indices.
    const int32_t* t = nodes + 4 * e;
    // Out of range (negative ones included, as unsigned): judged elsewhere.
    if (static_cast<uint32_t>(t[0]) >= node_count || static_cast<uint32_t>(t[1]) >= node_count ||
        static_cast<uint32_t>(t[2]) >= node_count || static_cast<uint32_t>(t[3]) >= node_count) {
      continue;
    }
    // Solids are numbered from 1 in messages.
    const auto number = static_cast<int64_t>(e) + 1;
    // A repeated node is degenerate without looking at coordinates.
    if (t[0] == t[1] || t[0] == t[2] || t[0] == t[3] || t[1] == t[2] || t[1] == t[3] || t[2] == t[3]) {
      note(out.degenerate, number);
      continue;
    }
    const float* a = xyz + 3 * static_cast<size_t>(t[0]);
    const float* b = xyz + 3 * static_cast<size_t>(t[1]);
    const float* c = xyz + 3 * static_cast<size_t>(t[2]);
    const float* d = xyz + 3 * static_cast<size_t>(t[3]);
    // Edge vectors from node a, computed in double so that subtracting close floats loses no
    // precision.
    const double u0 = double{b[0]} - a[0], u1 = double{b[1]} - a[1], u2 = double{b[2]} - a[2];
    const double v0 = double{c[0]} - a[0], v1 = double{c[1]} - a[1], v2 = double{c[2]} - a[2];
    const double w0 = double{d[0]} - a[0], w1 = double{d[1]} - a[1], w2 = double{d[2]} - a[2];
    // The triple product u·(v×w), six times the signed volume; its sign says whether the node
    // order is inverted.
    const double volume = (u1 * v2 - u2 * v1) * w0 + (u2 * v0 - u0 * v2) * w1 + (u0 * v1 - u1 * v0) * w2;
    if (!std::isfinite(volume)) continue;  // a coordinate that is not finite
    const double scale = (u0 * u0 + u1 * u1 + u2 * u2) * (v0 * v0 + v1 * v1 + v2 * v2) * (w0 * w0 + w1 * w1 + w2 * w2);
    // Both sides scale alike with size. Unit edges along the axes give 1 against 1e-24, so that
    // solid is not flat, and shrinking it by 1e-3 scales both sides by 1e-18, leaving the outcome
    // unchanged.
    if (volume * volume <= kFlat * scale) {
      note(out.degenerate, number);
    } else if (volume < 0) {
      note(out.inverted, number);
    }
  }
}

// Marks the in-range nodes of `nodes` as used.
void mark(std::vector<uint8_t>& used, const Array<int32_t>& nodes) {
  const auto node_count = static_cast<uint32_t>(used.size());
  const int32_t* n = nodes.data();
  for (size_t i = 0, size = nodes.size(); i < size; ++i) {
    // The unsigned cast makes negative indices huge, so they fail the range check like indices
    // that are too large.
    if (static_cast<uint32_t>(n[i]) < node_count) used[static_cast<size_t>(n[i])] = 1;
  }
}

// "solid 3" for one shown number, "solids 3, 7, ..." for several, with the ellipsis when more were
// counted than shown.
std::string numbers(const MeshFinding& f, const char* one, const char* many) {
  std::string text = f.first.size() == 1 ? one : many;
  for (size_t i = 0; i < f.first.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(f.first[i]);
  if (f.count > static_cast<int64_t>(f.first.size())) text += ", ...";
  return text;
}

}  // namespace

MeshQuality mesh_quality(const Model& m) {
  MeshQuality q;
  const size_t nodes = static_cast<size_t>(std::max(m.nNodes, 0));
  // Solid volumes are judged only when the coordinates cover every node.
  const bool coordinates = m.node_xyz.size() >= 3 * nodes;
  // No more solids than nSolid and than the node array holds whole sets of four for.
  const size_t solids = std::min<size_t>(static_cast<size_t>(std::max(m.nSolid, 0)), m.solid_nodes.size() / 4);

  if (coordinates && solids > 0) {
    SolidFindings found;
    judge_solids(m, 0, solids, found);
    q.inverted_solids = std::move(found.inverted);
    q.degenerate_solids = std::move(found.degenerate);
  }

  // Stops at the smaller of nShell and the number of whole triples present.
  for (size_t s = 0; 3 * s + 3 <= m.shell_nodes.size() && s < static_cast<size_t>(std::max(m.nShell, 0)); ++s) {
    const int32_t a = m.shell_nodes[3 * s], b = m.shell_nodes[3 * s + 1], c = m.shell_nodes[3 * s + 2];
    if (a == b || a == c || b == c) note(q.degenerate_shells, static_cast<int64_t>(s) + 1);
  }

  std::vector<uint8_t> used(nodes, 0);
  // Every entry of all five connectivity arrays marks its node, whatever the element counts say.
  for (const Array<int32_t>* a : {&m.solid_nodes, &m.shell_nodes, &m.gap_nodes, &m.gap6_nodes, &m.truss_nodes}) {
    mark(used, *a);
  }
  for (size_t i = 0; i < nodes; ++i) {
    if (used[i] == 0) note(q.unused_nodes, static_cast<int64_t>(i) + 1);
  }
  return q;
}

void mesh_quality_warnings(const MeshQuality& q, std::vector<std::string>& out) {
  // Messages are appended in a fixed order, one per finding, and only when it has a count.
  if (const MeshFinding& f = q.inverted_solids; f.count > 0) {
    out.push_back("solid_nodes: " + counted(f.count, "inverted solid", "inverted solids") +
                  ", negative volume in the node order (" + numbers(f, "solid", "solids") + ")");
  }
  if (const MeshFinding& f = q.degenerate_solids; f.count > 0) {
    out.push_back("solid_nodes: " + counted(f.count, "degenerate solid", "degenerate solids") +
                  ", zero volume or a repeated node (" + numbers(f, "solid", "solids") + ")");
  }
  if (const MeshFinding& f = q.degenerate_shells; f.count > 0) {
    out.push_back("shell_nodes: " + counted(f.count, "shell", "shells") + " with a repeated node (" +
                  numbers(f, "shell", "shells") + ")");
  }
  if (const MeshFinding& f = q.unused_nodes; f.count > 0) {
    out.push_back("node_xyz: " + counted(f.count, "node", "nodes") + " that no element uses (" +
                  numbers(f, "node", "nodes") + ")");
  }
}

}  // namespace mkdeck::binp

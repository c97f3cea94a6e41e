// Surface extraction: the boundary triangles of a mesh of 4-node solid elements.
// A pressure load chooses among them by its node list (convert/face_index.h).
//
// A SurfaceFace is one position of the two result lists of extract_surface: its
// owning element (0-based index in the full element list) and its three nodes
// (consecutive in the node list), in the output order of the element's face:
//
//   face 0: a, b, c     face 1: a, c, d     face 2: a, d, b     face 3: b, d, c
//
// where a, b, c, d are the element's four nodes in connectivity order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/interruption.h"
#include "base/workers.h"

namespace mkdeck {

// Finds every face of the elements that take part (all of them without a mask,
// those with a non-zero mask byte otherwise) whose sorted node triple occurs
// exactly once among all faces of those elements. The result is in element
// order, then face order 0..3. The outputs are made empty on entry and filled
// only when at least one boundary face is found; the caller owns the lists.
//
// Node indices are compared exactly as stored; any int32 value is handled,
// whatever the node count (which only has to be at least 1, and otherwise just
// guides the pairing's choice of buckets).
//
// Returns 1 on success (also with no faces: node count or element count below
// 1, or a degenerate mesh), -1 when a mask is given and selects no element or
// when storage cannot be obtained; the outputs are then empty.
//
// With `workers` holding several threads, a large mesh's faces are counted
// and distributed by ranges of elements and paired by ranges of buckets on
// all of them; the result is the same.
//
// With `interruption`, the caller is asked between the steps (counting,
// placing, distributing, pairing, listing) whether to stop: then -1, the
// outputs empty.
int extract_surface(int32_t node_count, int32_t element_count, const int32_t* connectivity,
                    const uint8_t* mask, int32_t& face_count, std::vector<int32_t>& owners,
                    std::vector<int32_t>& nodes, Workers* workers = nullptr,
                    Interruption* interruption = nullptr);

// Test seam: extract_surface with its internal limits set by the caller, so that
// every path of the pairing can be reached with small meshes. A limit of 0 means
// the automatic choice. The result is the same whatever the limits.
struct SurfaceLimits {
  bool wide_face_numbers = false;  // 64-bit face numbers even for small meshes
  size_t bucket_count = 0;         // most buckets of the first-node distribution
  size_t bucket_buffer = 0;        // largest bucket sorted through a key buffer
  size_t element_grain = 0;        // elements per range that a worker takes
  size_t counting_ranges = 0;      // ranges of elements that count and distribute faces
};
int extract_surface_with_limits(int32_t node_count, int32_t element_count,
                                const int32_t* connectivity, const uint8_t* mask,
                                int32_t& face_count, std::vector<int32_t>& owners,
                                std::vector<int32_t>& nodes, const SurfaceLimits& limits,
                                Workers* workers = nullptr, Interruption* interruption = nullptr);

}  // namespace mkdeck

// The faces of a pressure load: the choice of the surface faces (as
// extract_surface finds them, convert/surface.h) that a node list loads, by
// one scan of the faces, or through an index from node values to the faces
// that touch them, built once per run, for one node list after another.
//
// A face is chosen for a node list exactly when face_in_node_list is true for
// it: when at least three list entries each equal one of the
// face's nodes. Each entry counts once for a face however often its value
// occurs among the face's nodes, and repeated entries count again. A face's
// count is thus the sum, over the distinct values of its nodes, of how often
// each occurs in the list; only the faces touching a listed node can reach 3.
#pragma once

#include <cstdint>
#include <vector>

namespace mkdeck {

// 1 when at least three entries of `list` each equal one of the face's three
// nodes (each entry counted once), 0 otherwise.
int face_in_node_list(int32_t list_length, const int32_t* list, const int32_t* face);

// The positions (ascending, 0-based) of the faces among `face_count` faces
// (three nodes each in `face_nodes`) for which face_in_node_list over the
// `item_count` entries of `item_node` is true, exactly. Time is linear in faces
// plus items when the list's node values span a range of the order of the
// input size, O(faces x log items) otherwise. `selection` is emptied on entry
// with its capacity kept, so a selection made with room for every face never
// grows. Returns 1, or -1 when storage cannot be obtained (the selection is
// then empty).
//
// This scans every face for one list. For many lists over the same faces (the
// pressure steps of a run) build a PressureFaceIndex once and select through
// it (below): each list then costs only its own items and the faces touching
// them.
int select_pressure_faces(int32_t item_count, const int32_t* item_node, int32_t face_count,
                          const int32_t* face_nodes, std::vector<int32_t>& selection);

// Owns every array it holds; a default or released index holds no faces.
//
// The node values (mapped to unsigned values of the same order) that some
// face touches are the index's nodes, ascending. A value's bucket is
// (value - low) >> shift; shift is 0 when the values in use span a range of
// at most the face count + 65536, so that a bucket then holds at most one node.
struct PressureFaceIndex {
  int32_t face_count = 0;
  uint32_t low = 0;
  unsigned shift = 0;
  std::vector<uint32_t> bucket_first;  // bucket count + 1: bucket b's nodes are
                                       // [bucket_first[b], bucket_first[b + 1])
  std::vector<uint32_t> node_value;    // each node's mapped value, ascending
  std::vector<uint32_t> node_first;    // node count + 1: node k's faces are
                                       // node_faces[node_first[k] .. node_first[k + 1])
  std::vector<int32_t> node_faces;     // face positions, ascending for each node

  // Scratch of one selection; all zero and empty between selections.
  std::vector<uint8_t> node_hits;  // per node: list entries equal to it, at most 3
  std::vector<uint8_t> face_hits;  // per face: its count so far, at most 5
  std::vector<uint32_t> listed;    // the nodes whose node_hits are not 0 (room for all)
};

// Indexes `face_count` faces, three node values each in `face_nodes`, in
// surface order (a face's position is its place there). Any int32 value is
// handled. What `index` held before is released first. Returns 1; -1 when
// storage cannot be obtained or `face_nodes` is missing while faces are
// counted, and the index is then empty. A face count below 1 gives an empty
// index (1).
//
// Work is O(faces) while the node values in use span at most faces + 65536
// values (one value per bucket); otherwise values share buckets of 2^shift
// and a bucket whose incidences are out of order is sorted, O(faces) for an
// ordinary surface, O(faces log faces) at worst. Memory after the build: 4
// bytes per bucket (at most faces + 65537 buckets), 13 per node, 4 per face
// and distinct node value of it (at most 12 per face) and 1 per face; while
// it runs the build also needs 1 byte per face and distinct node value, and
// 12 bytes per incidence of the largest bucket it sorts.
int build_pressure_face_index(int32_t face_count, const int32_t* face_nodes,
                              PressureFaceIndex& index);

// Releases every array of `index` and leaves it empty; an empty index may be
// released again.
void release_pressure_face_index(PressureFaceIndex& index);

// The positions, ascending and each once, of the indexed faces for which
// face_in_node_list over the `item_count` entries of `item_node` is true.
// Work is O(items + the faces touching a listed node, counted once per node)
// plus the sort of the chosen positions; the index's scratch is left as it was
// found. `selection` is emptied on entry and given room for every face, so a
// selection made with that room keeps its storage. Returns 1, or -1 when
// storage cannot be obtained (the selection is then empty and the index still
// usable) or `item_node` is missing for three or more items.
int select_pressure_faces(PressureFaceIndex& index, int32_t item_count, const int32_t* item_node,
                          std::vector<int32_t>& selection);

}  // namespace mkdeck

// The index from node values to the surface faces that touch them, and the
// choice of faces for a node list through it.
//
// Build. Every face contributes one incidence per distinct node value (one to
// three). The incidences, as (value, face) pairs, are distributed by a
// counting sort into buckets of the value's offset from the smallest value in
// use; with one value per bucket (shift 0) and the faces taken in order, they
// come out sorted, otherwise each bucket of two or more is sorted. Equal
// values then give the index's nodes, and the buckets are counted again in
// nodes, so that a value is found by its bucket and, when a bucket holds
// several nodes, a binary search among them.
//
// Selection. The list's entries are counted per node (capped at 3, which
// leaves every sum below on the same side of 3); entries whose value no face
// touches are passed over. Each listed node then adds its count to the faces
// that touch it, and a face is chosen when its sum reaches 3. Both scratch
// arrays are cleared through the listed nodes alone.
#include "convert/face_index.h"

#include <algorithm>
#include <new>

namespace mkdeck {
namespace {

// A node value mapped to an unsigned value of the same order.
inline uint32_t ordered(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }

inline uint64_t pair_of(uint32_t value, int32_t face) {
  return (uint64_t{value} << 32) | static_cast<uint32_t>(face);
}
inline uint32_t value_of(uint64_t pair) { return static_cast<uint32_t>(pair >> 32); }
inline int32_t face_of(uint64_t pair) { return static_cast<int32_t>(pair & 0xFFFFFFFFu); }

// Calls visit(value) for each distinct node value of a face, in node order.
template <typename Visit>
inline void for_each_distinct(const int32_t* face, Visit visit) {
  const uint32_t a = ordered(face[0]);
  const uint32_t b = ordered(face[1]);
  const uint32_t c = ordered(face[2]);
  visit(a);
  if (b != a) visit(b);
  if (c != a && c != b) visit(c);
}

// The node entry of a value, or -1 when no indexed face touches it.
int64_t find_node(const PressureFaceIndex& index, int32_t node) {
  const uint32_t v = ordered(node);
  if (v < index.low) return -1;
  const uint64_t bucket = static_cast<uint64_t>(v - index.low) >> index.shift;
  if (bucket + 1 >= index.bucket_first.size()) return -1;
  const uint32_t* values = index.node_value.data();
  const uint32_t* first = values + index.bucket_first[bucket];
  const uint32_t* last = values + index.bucket_first[bucket + 1];
  const uint32_t* at = std::lower_bound(first, last, v);
  return at != last && *at == v ? at - values : -1;
}

void build(int32_t face_count, const int32_t* face_nodes, PressureFaceIndex& index) {
  const size_t faces = static_cast<size_t>(face_count);
  uint32_t low = UINT32_MAX;
  uint32_t high = 0;
  for (size_t i = 0; i < 3 * faces; ++i) {
    low = std::min(low, ordered(face_nodes[i]));
    high = std::max(high, ordered(face_nodes[i]));
  }
  const uint64_t range = uint64_t{high} - low + 1;
  const uint64_t bucket_limit = 8 * static_cast<uint64_t>(faces) + 65536;
  unsigned shift = 0;
  while (((range - 1) >> shift) + 1 > bucket_limit) ++shift;
  const size_t buckets = static_cast<size_t>(((range - 1) >> shift) + 1);
  const auto bucket_of = [low, shift](uint32_t v) {
    return static_cast<size_t>(static_cast<uint64_t>(v - low) >> shift);
  };

  // Incidences per bucket, at bucket_first[b + 1]; their number must fit the
  // 32-bit positions.
  std::vector<uint32_t> bucket_first(buckets + 1, 0);
  uint64_t incidences = 0;
  for (size_t f = 0; f < faces; ++f) {
    for_each_distinct(face_nodes + 3 * f, [&](uint32_t v) {
      ++bucket_first[bucket_of(v) + 1];
      ++incidences;
    });
  }
  if (incidences > UINT32_MAX) throw std::bad_alloc();
  for (size_t b = 1; b <= buckets; ++b) bucket_first[b] += bucket_first[b - 1];

  // The pairs in bucket order; bucket_first[b] serves as bucket b's cursor,
  // which ends at the start of bucket b + 1.
  std::vector<uint64_t> pairs(static_cast<size_t>(incidences));
  for (size_t f = 0; f < faces; ++f) {
    for_each_distinct(face_nodes + 3 * f, [&](uint32_t v) {
      pairs[bucket_first[bucket_of(v)]++] = pair_of(v, static_cast<int32_t>(f));
    });
  }
  if (shift != 0) {
    uint32_t start = 0;
    for (size_t b = 0; b < buckets; ++b) {
      const uint32_t end = bucket_first[b];
      if (end - start >= 2) std::sort(pairs.begin() + start, pairs.begin() + end);
      start = end;
    }
  }

  // The nodes: one per run of equal values.
  size_t nodes = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i == 0 || value_of(pairs[i]) != value_of(pairs[i - 1])) ++nodes;
  }
  std::vector<uint32_t> node_value(nodes);
  std::vector<uint32_t> node_first(nodes + 1);
  std::vector<int32_t> node_faces(pairs.size());
  size_t k = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i == 0 || value_of(pairs[i]) != value_of(pairs[i - 1])) {
      node_value[k] = value_of(pairs[i]);
      node_first[k++] = static_cast<uint32_t>(i);
    }
    node_faces[i] = face_of(pairs[i]);
  }
  node_first[nodes] = static_cast<uint32_t>(pairs.size());
  std::vector<uint64_t>().swap(pairs);

  // The buckets counted again, in nodes.
  std::fill(bucket_first.begin(), bucket_first.end(), 0);
  for (const uint32_t v : node_value) ++bucket_first[bucket_of(v) + 1];
  for (size_t b = 1; b <= buckets; ++b) bucket_first[b] += bucket_first[b - 1];

  std::vector<uint8_t> node_hits(nodes, 0);
  std::vector<uint8_t> face_hits(faces, 0);
  std::vector<uint32_t> listed;
  listed.reserve(nodes);

  index.face_count = face_count;
  index.low = low;
  index.shift = shift;
  index.bucket_first.swap(bucket_first);
  index.node_value.swap(node_value);
  index.node_first.swap(node_first);
  index.node_faces.swap(node_faces);
  index.node_hits.swap(node_hits);
  index.face_hits.swap(face_hits);
  index.listed.swap(listed);
}

}  // namespace

void release_pressure_face_index(PressureFaceIndex& index) {
  index.face_count = 0;
  index.low = 0;
  index.shift = 0;
  std::vector<uint32_t>().swap(index.bucket_first);
  std::vector<uint32_t>().swap(index.node_value);
  std::vector<uint32_t>().swap(index.node_first);
  std::vector<int32_t>().swap(index.node_faces);
  std::vector<uint8_t>().swap(index.node_hits);
  std::vector<uint8_t>().swap(index.face_hits);
  std::vector<uint32_t>().swap(index.listed);
}

int build_pressure_face_index(int32_t face_count, const int32_t* face_nodes,
                              PressureFaceIndex& index) {
  release_pressure_face_index(index);
  if (face_count < 1) return 1;
  if (face_nodes == nullptr) return -1;
  try {
    build(face_count, face_nodes, index);
    return 1;
  } catch (const std::bad_alloc&) {
    release_pressure_face_index(index);
    return -1;
  }
}

int select_pressure_faces(PressureFaceIndex& index, int32_t item_count, const int32_t* item_node,
                          std::vector<int32_t>& selection) {
  selection.clear();
  if (item_count < 3 || index.face_count < 1) return 1;  // never three matches / no face
  if (item_node == nullptr) return -1;
  try {
    selection.reserve(static_cast<size_t>(index.face_count));
    index.listed.reserve(index.node_value.size());  // a copied index may lack the room
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Nothing below obtains storage: `listed` has room for every node and the
  // selection for every face.
  for (int32_t i = 0; i < item_count; ++i) {
    const int64_t node = find_node(index, item_node[i]);
    if (node < 0) continue;
    uint8_t& hits = index.node_hits[static_cast<size_t>(node)];
    if (hits == 0) index.listed.push_back(static_cast<uint32_t>(node));
    if (hits < 3) ++hits;
  }
  for (const uint32_t node : index.listed) {
    const uint8_t hits = index.node_hits[node];
    for (uint32_t i = index.node_first[node]; i < index.node_first[node + 1]; ++i) {
      const int32_t face = index.node_faces[i];
      uint8_t& count = index.face_hits[static_cast<size_t>(face)];
      if (count >= 3) continue;
      count = static_cast<uint8_t>(count + hits);
      if (count >= 3) selection.push_back(face);
    }
  }
  for (const uint32_t node : index.listed) {
    for (uint32_t i = index.node_first[node]; i < index.node_first[node + 1]; ++i) {
      index.face_hits[static_cast<size_t>(index.node_faces[i])] = 0;
    }
    index.node_hits[node] = 0;
  }
  index.listed.clear();
  std::sort(selection.begin(), selection.end());
  return 1;
}

}  // namespace mkdeck

// The index from node values to the surface faces that touch them, and the
// choice of faces for a node list through it.
//
// Build. Every face has one incidence per distinct node value (one to three).
// A counting sort distributes the incidences (the face, and the corner that
// holds the value) into buckets by the value's offset from the smallest value
// in use. With one value per bucket (shift 0) they come out grouped by value,
// faces ascending; otherwise a bucket whose values are out of order is sorted
// by value, then face. Runs of equal values are the index's nodes, and the
// bucket table is turned into the first node of each bucket, so that a value
// is found by its bucket and, where a bucket holds several nodes, a binary
// search among them. Only the bucket table, the incidences and a byte per
// incidence are held while building, besides a buffer for the largest bucket
// that has to be sorted.
//
// Selection. The list's entries are counted per node (capped at 3, which
// leaves every sum below on the same side of 3); entries whose value no face
// touches are passed over. Each listed node then adds its count to the faces
// that touch it, and a face is chosen when its sum reaches 3. Both scratch
// arrays are cleared through the listed nodes alone.
#include "base/storage.h"
#include "convert/face_index.h"

#include <algorithm>
#include <memory>
#include <new>

namespace mkdeck {
namespace {

// A node value mapped to an unsigned value of the same order.
inline uint32_t ordered(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }

// Calls visit(value, corner) for each distinct node value of a face, with the
// first corner (0 to 2) that holds it, in corner order.
template <typename Visit>
inline void for_each_distinct(const int32_t* face, Visit visit) {
  const uint32_t a = ordered(face[0]);
  const uint32_t b = ordered(face[1]);
  const uint32_t c = ordered(face[2]);
  visit(a, 0);
  if (b != a) visit(b, 1);
  if (c != a && c != b) visit(c, 2);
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

// One incidence while a bucket of several node values is put in order.
struct Incidence {
  uint32_t value;
  int32_t face;
  uint8_t corner;
};

void build(int32_t face_count, const int32_t* face_nodes, PressureFaceIndex& index) {
  const size_t faces = static_cast<size_t>(face_count);
  uint32_t low = UINT32_MAX;
  uint32_t high = 0;
  for (size_t i = 0; i < 3 * faces; ++i) {
    low = std::min(low, ordered(face_nodes[i]));
    high = std::max(high, ordered(face_nodes[i]));
  }
  const uint64_t range = uint64_t{high} - low + 1;
  const uint64_t bucket_limit = static_cast<uint64_t>(faces) + 65536;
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
    for_each_distinct(face_nodes + 3 * f, [&](uint32_t v, int) {
      ++bucket_first[bucket_of(v) + 1];
      ++incidences;
    });
  }
  if (incidences > UINT32_MAX) throw std::bad_alloc();
  size_t largest = 0;
  for (size_t b = 1; b <= buckets; ++b) {
    largest = std::max<size_t>(largest, bucket_first[b]);
    bucket_first[b] += bucket_first[b - 1];
  }

  // The faces in bucket order, each with the corner that holds its value
  // there, faces ascending within a bucket; bucket_first[b] serves as bucket
  // b's cursor and ends at the start of bucket b + 1.
  std::vector<int32_t> node_faces(static_cast<size_t>(incidences));
  const auto corner_of = std::make_unique_for_overwrite<uint8_t[]>(incidences);
  for (size_t f = 0; f < faces; ++f) {
    for_each_distinct(face_nodes + 3 * f, [&](uint32_t v, int corner) {
      const uint32_t at = bucket_first[bucket_of(v)]++;
      node_faces[at] = static_cast<int32_t>(f);
      corner_of[at] = static_cast<uint8_t>(corner);
    });
  }
  for (size_t b = buckets; b > 0; --b) bucket_first[b] = bucket_first[b - 1];
  bucket_first[0] = 0;
  const auto value_at = [&](uint32_t at) {
    return ordered(face_nodes[3 * static_cast<size_t>(node_faces[at]) + corner_of[at]]);
  };

  // A bucket holds one node value when shift is 0. Otherwise the buckets of
  // two or more incidences are put in order of value, then face, unless they
  // are (a bucket with one value is: its faces came in order).
  if (shift != 0 && largest >= 2) {
    std::vector<Incidence> order;
    order.reserve(largest);
    for (size_t b = 0; b < buckets; ++b) {
      const uint32_t first = bucket_first[b];
      const uint32_t last = bucket_first[b + 1];
      bool sorted = true;
      for (uint32_t at = first + 1; at < last && sorted; ++at) {
        sorted = value_at(at - 1) <= value_at(at);  // faces ascend within a value
      }
      if (sorted) continue;
      order.clear();
      for (uint32_t at = first; at < last; ++at) {
        order.push_back({value_at(at), node_faces[at], corner_of[at]});
      }
      std::sort(order.begin(), order.end(), [](const Incidence& x, const Incidence& y) {
        return x.value != y.value ? x.value < y.value : x.face < y.face;
      });
      for (uint32_t at = first; at < last; ++at) {
        node_faces[at] = order[at - first].face;
        corner_of[at] = order[at - first].corner;
      }
    }
  }

  // The nodes: one per run of equal values. bucket_first turns from positions
  // of incidences into positions of nodes, bucket by bucket.
  size_t nodes = 0;
  for (uint32_t at = 0; at < incidences; ++at) {
    if (at == 0 || value_at(at) != value_at(at - 1)) ++nodes;
  }
  std::vector<uint32_t> node_value(nodes);
  std::vector<uint32_t> node_first(nodes + 1);
  uint32_t k = 0;
  for (size_t b = 0; b < buckets; ++b) {
    const uint32_t first = bucket_first[b];
    const uint32_t last = bucket_first[b + 1];
    bucket_first[b] = k;
    for (uint32_t at = first; at < last; ++at) {
      const uint32_t v = value_at(at);
      if (at == first || v != value_at(at - 1)) {
        node_value[k] = v;
        node_first[k++] = at;
      }
    }
  }
  bucket_first[buckets] = k;
  node_first[nodes] = static_cast<uint32_t>(incidences);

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

int face_in_node_list(int32_t list_length, const int32_t* list, const int32_t* face) {
  int32_t matches = 0;
  for (int32_t i = 0; i < list_length; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (list[i] == face[k]) {
        if (++matches == 3) return 1;
        break;
      }
    }
  }
  return 0;
}

// Each list entry equal to a node of a face counts once for that face, so the
// count of a face is the sum, over its distinct node values, of how often each
// occurs in the list; the face is chosen when that sum reaches 3. Occurrences
// are kept capped at 3, which leaves every such sum on the same side of 3.
int select_pressure_faces(int32_t item_count, const int32_t* item_node, int32_t face_count,
                          const int32_t* face_nodes, std::vector<int32_t>& selection) {
  selection.clear();
  if (item_count < 3 || face_count < 1) return 1;  // never three matches / no face
  if (item_node == nullptr || face_nodes == nullptr) return -1;

  const bool had_storage = obtained([&] {
    selection.reserve(static_cast<size_t>(face_count));
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (int32_t i = 0; i < item_count; ++i) {
      low = std::min(low, ordered(item_node[i]));
      high = std::max(high, ordered(item_node[i]));
    }
    const uint64_t range = uint64_t{high} - low + 1;

    std::vector<uint8_t> table;    // direct table over the range of the list
    std::vector<uint32_t> values;  // otherwise: distinct values, ascending,
    std::vector<uint8_t> counts;   // with their occurrences
    const bool direct =
        range <=
        8 * (static_cast<uint64_t>(item_count) + static_cast<uint64_t>(face_count)) + 65536;
    if (direct) {
      table.assign(range, 0);
      for (int32_t i = 0; i < item_count; ++i) {
        uint8_t& c = table[ordered(item_node[i]) - low];
        if (c < 3) ++c;
      }
    } else {
      values.resize(static_cast<size_t>(item_count));
      for (int32_t i = 0; i < item_count; ++i) values[i] = ordered(item_node[i]);
      std::sort(values.begin(), values.end());
      size_t distinct = 0;
      counts.assign(values.size(), 0);
      for (size_t i = 0; i < values.size(); ++i) {
        if (i == 0 || values[i] != values[distinct - 1]) values[distinct++] = values[i];
        if (counts[distinct - 1] < 3) ++counts[distinct - 1];
      }
      values.resize(distinct);
      counts.resize(distinct);
    }
    auto occurrences = [&](int32_t node) -> unsigned {
      const uint32_t v = ordered(node);
      if (direct) {
        const uint64_t offset = static_cast<uint32_t>(v - low);
        return offset < range ? table[offset] : 0;
      }
      const auto it = std::lower_bound(values.begin(), values.end(), v);
      return it != values.end() && *it == v ? counts[it - values.begin()] : 0;
    };

    for (int32_t i = 0; i < face_count; ++i) {
      const int32_t* face = face_nodes + 3 * static_cast<size_t>(i);
      unsigned sum = occurrences(face[0]);
      if (face[1] != face[0]) sum += occurrences(face[1]);
      if (face[2] != face[0] && face[2] != face[1]) sum += occurrences(face[2]);
      if (sum >= 3) selection.push_back(i);
    }
  });
  if (!had_storage) {
    selection.clear();
    return -1;
  }
  return 1;
}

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
  if (!obtained([&] { build(face_count, face_nodes, index); })) {
    release_pressure_face_index(index);
    return -1;
  }
  return 1;
}

int select_pressure_faces(PressureFaceIndex& index, int32_t item_count, const int32_t* item_node,
                          std::vector<int32_t>& selection) {
  selection.clear();
  if (item_count < 3 || index.face_count < 1) return 1;  // never three matches / no face
  if (item_node == nullptr) return -1;
  if (!obtained([&] {
        selection.reserve(static_cast<size_t>(index.face_count));
        index.listed.reserve(index.node_value.size());  // a copied index may lack the room
      })) {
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

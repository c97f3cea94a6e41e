// Surface extraction: the boundary faces of a mesh of 4-node solid elements.
//
// Pairing. Two faces are the same face of the mesh when their sorted node
// triples are equal; a face is a boundary face when its triple occurs once.
// Equal triples are brought together in two steps, both with bounded work and
// memory whatever the node indices are:
//
//  1. A counting sort distributes the face numbers (4 x element + face) into
//     buckets by the smallest node of the face: one bucket per node when every
//     index lies in 0 to node count - 1 and there are not too many nodes;
//     otherwise node indices are mapped to unsigned values of the same order,
//     measured from the smallest index in use, and when that range holds more
//     values than there may be buckets, each bucket takes a run of 2^shift
//     consecutive values.
//  2. In each bucket, equal triples are found: in a bucket of a few dozen
//     faces (nearly all of them in an ordinary mesh) by counting the triples
//     in a small hash table; in a larger one by sorting by the whole triple,
//     through a buffer of keys when it fits, otherwise in chunks of the
//     buffer's size that are then merged (a node shared by very many
//     elements). A triple that occurs once is a boundary face: its number is
//     written back over the buckets already done, so the front of the face
//     array collects the boundary faces, which are then sorted by number.
//
// Work is O(F log F) for F faces in the worst case (the introsort of the
// standard library), O(F) for ordinary meshes. Extra memory is
// one face number per face and at most 15/16 of a face number per face for
// the buckets; on several threads, the count tables of the further ranges of
// elements take at most a quarter of a face number per face more.
#include "convert/surface.h"

#include "base/storage.h"
#include "convert/work_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace mkdeck {
namespace {

// Positions of each face's nodes in its element, in output order.
constexpr int kFaceCorner[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};

// A node index mapped to an unsigned value of the same order.
inline uint32_t ordered(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }

// A face's sorted triple as a sort key: the two larger nodes, then the
// smallest (which most buckets share).
struct FaceKey {
  uint64_t rest;
  uint32_t low;
  bool operator==(const FaceKey&) const = default;
  bool operator<(const FaceKey& o) const { return rest != o.rest ? rest < o.rest : low < o.low; }
};

inline FaceKey key_of(uint32_t x, uint32_t y, uint32_t z) {
  const uint32_t a = std::min(x, y);
  const uint32_t b = std::max(x, y);
  const uint32_t low = std::min(a, z);
  const uint32_t t = std::max(a, z);
  const uint32_t mid = std::min(b, t);
  const uint32_t high = std::max(b, t);
  return {(static_cast<uint64_t>(mid) << 32) | high, low};
}

inline FaceKey face_key(const int32_t* connectivity, uint64_t face) {
  const int32_t* q = connectivity + 4 * (face >> 2);
  const int* c = kFaceCorner[face & 3];
  return key_of(ordered(q[c[0]]), ordered(q[c[1]]), ordered(q[c[2]]));
}

inline uint32_t smallest_node(const uint32_t* v, int f) {
  const int* c = kFaceCorner[f];
  return std::min(std::min(v[c[0]], v[c[1]]), v[c[2]]);
}

inline bool takes_part(const uint8_t* mask, int64_t e) { return mask == nullptr || mask[e] != 0; }

template <typename FaceNo>
struct BucketEntry {
  FaceKey key;
  FaceNo face;
};

// The distribution of faces into buckets by their smallest (mapped) node:
// bucket (node - low) >> shift, `total` buckets.
struct Buckets {
  uint32_t low = 0;
  unsigned shift = 0;
  uint64_t total = 0;
  size_t of(uint32_t node) const {
    return static_cast<size_t>(static_cast<uint64_t>(node - low) >> shift);
  }
};

// Counts the faces of elements [first, last) per bucket into `counts`. With
// `node_count` > 0 the buckets are the nodes 0 to node_count - 1, and the
// count stops with false at the first element that uses another index.
template <typename FaceNo>
bool count_faces(int64_t first, int64_t last, const int32_t* connectivity, const uint8_t* mask,
                 const Buckets& buckets, uint32_t node_count, FaceNo* counts) {
  for (int64_t e = first; e < last; ++e) {
    if (!takes_part(mask, e)) continue;
    const int32_t* q = connectivity + 4 * e;
    if (node_count != 0) {
      const bool outside = (static_cast<uint32_t>(q[0]) >= node_count) |
                           (static_cast<uint32_t>(q[1]) >= node_count) |
                           (static_cast<uint32_t>(q[2]) >= node_count) |
                           (static_cast<uint32_t>(q[3]) >= node_count);
      if (outside) return false;
    }
    const uint32_t v[4] = {ordered(q[0]), ordered(q[1]), ordered(q[2]), ordered(q[3])};
    for (int f = 0; f < 4; ++f) ++counts[buckets.of(smallest_node(v, f))];
  }
  return true;
}

// Puts the face numbers of elements [first, last) into their buckets: each at
// its bucket's cursor in `cursors`, which then moves on.
template <typename FaceNo>
void distribute_faces(int64_t first, int64_t last, const int32_t* connectivity, const uint8_t* mask,
                      const Buckets& buckets, FaceNo* cursors, FaceNo* face_at) {
  for (int64_t e = first; e < last; ++e) {
    if (!takes_part(mask, e)) continue;
    const int32_t* q = connectivity + 4 * e;
    const uint32_t v[4] = {ordered(q[0]), ordered(q[1]), ordered(q[2]), ordered(q[3])};
    const FaceNo face = static_cast<FaceNo>(4 * static_cast<uint64_t>(e));
    for (int f = 0; f < 4; ++f) face_at[cursors[buckets.of(smallest_node(v, f))]++] = static_cast<FaceNo>(face + f);
  }
}

// Elements per range of the work that threads share.
constexpr int64_t kElementGrain = 1 << 16;

// The faces in buckets: a counting sort of the face numbers by bucket, on
// several ranges of elements side by side. Range r takes the elements
// [E r / R, E (r + 1) / R) and counts their faces in a table of its own; the
// prefix sums, bucket by bucket and within a bucket range by range, give each
// range a cursor of its own in every bucket, so the ranges distribute their
// faces at the same time into places that are theirs alone, and a bucket holds
// its faces in element order whatever the number of ranges. After
// distribute(), ends()[b] is where bucket b ends.
//
// Done on the calling thread alone, each range's elements are taken in slices
// of kSliceElements, one after another into the same table (the same result),
// and `interruption` is asked between the slices; a count or distribution
// that it stops is left unfinished, and the caller then stops too.
template <typename FaceNo>
class BucketedFaces {
 public:
  // `ranges` count tables of `buckets.total` entries (storage obtained here,
  // written before it is read).
  BucketedFaces(int32_t element_count, const Buckets& buckets, size_t ranges, Interruption* interruption)
      : element_count_(element_count), buckets_(buckets), tables_(ranges), interruption_(interruption) {
    for (auto& table : tables_) table = std::make_unique_for_overwrite<FaceNo[]>(buckets.total);
  }

  // Counts the faces per bucket in every range; false as count_faces.
  bool count(const int32_t* connectivity, const uint8_t* mask, uint32_t node_count, Workers* workers) {
    std::atomic<bool> inside{true};
    for_ranges(
        workers,
        [&](size_t r) {
          FaceNo* const counts = tables_[r].get();
          std::fill(counts, counts + buckets_.total, FaceNo{0});
        },
        [&](size_t r, int64_t first, int64_t last) {
          if (!count_faces(first, last, connectivity, mask, buckets_, node_count, tables_[r].get())) {
            inside.store(false, std::memory_order_relaxed);
          }
        });
    return inside.load();
  }

  // Turns the counts into cursors and gives the largest bucket's size.
  uint64_t place() {
    FaceNo position = 0;
    uint64_t largest = 0;
    for (size_t b = 0; b < buckets_.total; ++b) {
      const FaceNo start = position;
      for (auto& table : tables_) {
        const FaceNo size = table[b];
        table[b] = position;
        position += size;
      }
      largest = std::max<uint64_t>(largest, position - start);
    }
    return largest;
  }

  // Puts every face number at its place in face_at; then only the last table,
  // the ends of the buckets, is kept.
  void distribute(const int32_t* connectivity, const uint8_t* mask, FaceNo* face_at, Workers* workers) {
    for_ranges(
        workers, [](size_t) {},
        [&](size_t r, int64_t first, int64_t last) {
          distribute_faces(first, last, connectivity, mask, buckets_, tables_[r].get(), face_at);
        });
    tables_.erase(tables_.begin(), tables_.end() - 1);
  }

  std::span<const FaceNo> ends() const { return {tables_.back().get(), static_cast<size_t>(buckets_.total)}; }

 private:
  static constexpr int64_t kSliceElements = int64_t{1} << 20;

  // begin(r) once for each range, then body(r, first, last) over its elements
  // in order: on the workers a range at a time, on the calling thread in
  // slices between which the caller may stop it.
  void for_ranges(Workers* workers, FunctionRef<void(size_t)> begin,
                  FunctionRef<void(size_t, int64_t, int64_t)> body) {
    const auto ranges = static_cast<int64_t>(tables_.size());
    auto element = [&](int64_t r) { return static_cast<int64_t>(element_count_) * r / ranges; };
    if (ranges > 1 && workers != nullptr && workers->parallel()) {
      parallel_for(workers, ranges, 1, [&](int64_t first, int64_t last) {
        for (int64_t r = first; r < last; ++r) {
          begin(static_cast<size_t>(r));
          body(static_cast<size_t>(r), element(r), element(r + 1));
        }
      });
      return;
    }
    for (int64_t r = 0; r < ranges; ++r) {
      begin(static_cast<size_t>(r));
      for (int64_t e = element(r); e < element(r + 1); e += kSliceElements) {
        if (stop_requested(interruption_)) return;
        body(static_cast<size_t>(r), e, std::min(element(r + 1), e + kSliceElements));
      }
    }
  }

  int32_t element_count_;
  Buckets buckets_;
  std::vector<std::unique_ptr<FaceNo[]>> tables_;
  Interruption* interruption_;
};

// Loads the faces face_at[0, n) with their keys into buffer[0, n) (n <= the
// buffer's size) and sorts them by key.
template <typename FaceNo>
void sort_through_buffer(const int32_t* connectivity, const FaceNo* face_at, uint64_t n,
                         std::vector<BucketEntry<FaceNo>>& buffer) {
  for (uint64_t i = 0; i < n; ++i) buffer[i] = {face_key(connectivity, face_at[i]), face_at[i]};
  const auto first = buffer.begin();
  const auto last = first + static_cast<ptrdiff_t>(n);
  if (n <= 32) {  // most buckets of a tetrahedral mesh hold a few dozen faces
    for (auto it = first + 1; it < last; ++it) {
      const BucketEntry<FaceNo> entry = *it;
      auto hole = it;
      while (hole != first && entry.key < (hole - 1)->key) {
        *hole = *(hole - 1);
        --hole;
      }
      *hole = entry;
    }
  } else {
    std::sort(first, last, [](const BucketEntry<FaceNo>& x, const BucketEntry<FaceNo>& y) {
      return x.key < y.key;
    });
  }
}

// Pairs the faces of a bucket of at most kFaces faces (the buckets of an
// ordinary mesh hold a few dozen) by counting their keys in a small
// open-addressed table, and writes the faces whose key occurs once to `out`:
// a boundary face's place among the others does not matter, they are sorted by
// number at the end. `out` may be `faces` or lie before it: every face is read
// before any is written. Returns the number written.
template <typename FaceNo>
class SmallBucketTable {
 public:
  static constexpr uint64_t kFaces = 32;

  uint64_t pair(const int32_t* connectivity, const FaceNo* faces, uint64_t n, FaceNo* out) {
    uint8_t taken[kFaces];
    for (uint64_t i = 0; i < n; ++i) {
      const FaceKey key = face_key(connectivity, faces[i]);
      uint32_t s = slot_of(key);
      while (count_[s] != 0 && !(key_[s] == key)) s = (s + 1) & (kSlots - 1);
      if (count_[s]++ == 0) {
        key_[s] = key;
        face_[s] = faces[i];
        taken[i] = static_cast<uint8_t>(s);
      } else {
        taken[i] = kNoSlot;
      }
    }
    uint64_t written = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t s = taken[i];
      if (s == kNoSlot) continue;
      if (count_[s] == 1) out[written++] = face_[s];
      count_[s] = 0;
    }
    return written;
  }

 private:
  static constexpr uint32_t kSlots = 2 * kFaces;  // at least half empty
  static constexpr uint8_t kNoSlot = 0xFF;
  static uint32_t slot_of(const FaceKey& key) {
    const uint64_t h = (key.rest ^ (uint64_t{key.low} << 16)) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 58);  // 6 bits: kSlots
  }
  FaceKey key_[kSlots];
  FaceNo face_[kSlots];
  uint32_t count_[kSlots] = {};
};

// Pairs the faces face_at[start, end) of a bucket larger than the key buffer
// (a node shared by very many elements): the bucket is sorted in chunks of
// the buffer's size, each through the buffer, and the chunks are then merged
// through a heap, so that every face's key is computed twice in all and the
// extra memory is one heap entry per chunk. In the merged order, two equal
// neighbours are both interior: their places are overwritten with kNoFace. The
// faces left are then moved down to face_at[found, ...), found <= start.
// Returns the new found.
template <typename FaceNo>
uint64_t pair_large_bucket(const int32_t* connectivity, FaceNo* face_at, uint64_t start,
                           uint64_t end, std::vector<BucketEntry<FaceNo>>& buffer,
                           uint64_t found) {
  // Never a face number: face numbers are below 4 x element_count, which fits.
  constexpr FaceNo kNoFace = ~FaceNo{0};
  const uint64_t chunk = buffer.size();  // at least 1: the largest bucket has 2 faces or more
  struct Head {
    FaceKey key;
    uint64_t at;    // place of the face in face_at
    uint64_t last;  // end of its chunk
  };
  std::vector<Head> heap;
  heap.reserve((end - start + chunk - 1) / chunk);
  for (uint64_t c = start; c < end; c += chunk) {
    const uint64_t n = std::min(chunk, end - c);
    sort_through_buffer(connectivity, face_at + c, n, buffer);
    for (uint64_t i = 0; i < n; ++i) face_at[c + i] = buffer[i].face;
    heap.push_back({buffer[0].key, c, c + n});
  }
  const auto later = [](const Head& x, const Head& y) { return y.key < x.key; };
  std::make_heap(heap.begin(), heap.end(), later);
  bool have_previous = false;
  FaceKey previous{};
  uint64_t previous_at = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Head& head = heap.back();
    if (have_previous && head.key == previous) {
      face_at[previous_at] = kNoFace;
      face_at[head.at] = kNoFace;
    }
    previous = head.key;
    previous_at = head.at;
    have_previous = true;
    if (++head.at < head.last) {
      head.key = face_key(connectivity, face_at[head.at]);
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  for (uint64_t i = start; i < end; ++i) {
    if (face_at[i] != kNoFace) face_at[found++] = face_at[i];
  }
  return found;
}

// Finds the faces of the taking-part elements whose sorted triple occurs
// once, and returns them in `boundary` in ascending face number order.
// `face_total` is the number of faces of the taking-part elements; FaceNo
// holds 4 x element_count.
// The faces of the buckets in [first_bucket, last_bucket), paired: the
// boundary faces among them are moved to face_at[found, returned), where
// `found` is at most where the first bucket begins (the boundary faces of
// buckets before them may lie in front). `buffer` and the table are this
// range's own.
template <typename FaceNo>
uint64_t pair_bucket_range(const int32_t* connectivity, FaceNo* face_at, std::span<const FaceNo> bucket_end,
                           size_t first_bucket, size_t last_bucket, std::vector<BucketEntry<FaceNo>>& buffer,
                           uint64_t found) {
  SmallBucketTable<FaceNo> table;
  // The boundary faces found so far end at found, which never passes the
  // start of the bucket in hand, whose faces are read before any is written.
  uint64_t start = first_bucket == 0 ? 0 : bucket_end[first_bucket - 1];
  for (size_t b = first_bucket; b < last_bucket; ++b) {
    const uint64_t end = bucket_end[b];
    const uint64_t size = end - start;
    if (size < 2) {
      if (size == 1) face_at[found++] = face_at[start];
      start = end;
      continue;
    }
    if (size <= std::min<uint64_t>(table.kFaces, buffer.size())) {
      found += table.pair(connectivity, face_at + start, size, face_at + found);
    } else if (size <= buffer.size()) {
      sort_through_buffer(connectivity, face_at + start, size, buffer);
      const auto first = buffer.begin();
      const auto last = first + static_cast<ptrdiff_t>(size);
      for (auto run = first; run != last;) {
        auto next = run + 1;
        while (next != last && next->key == run->key) ++next;
        if (next - run == 1) face_at[found++] = run->face;
        run = next;
      }
    } else {
      found = pair_large_bucket(connectivity, face_at, start, end, buffer, found);
    }
    start = end;
  }
  return found;
}

// How many ranges of elements count and distribute the faces side by side:
// one per thread (limits.counting_ranges when set), as long as the count
// tables beyond the first take at most a quarter of a face number per face. A
// mesh of far more node values than faces counts on fewer threads, or on one.
size_t counting_ranges(Workers* workers, uint64_t face_total, const Buckets& buckets, const SurfaceLimits& limits) {
  if (workers == nullptr) return 1;
  if (limits.counting_ranges != 0) return limits.counting_ranges;
  const uint64_t extra = face_total / 4 / std::max<uint64_t>(buckets.total, 1);
  return static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(workers->size()), 1 + extra));
}

// The smallest and largest mapped node of the taking-part elements, over
// ranges of elements on the workers.
void node_range(int32_t element_count, const int32_t* connectivity, const uint8_t* mask, Workers* workers,
                int64_t grain, uint32_t& low, uint32_t& high) {
  std::atomic<uint32_t> lowest{UINT32_MAX};
  std::atomic<uint32_t> highest{0};
  parallel_for(workers, element_count, grain, [&](int64_t first, int64_t last) {
    uint32_t range_low = UINT32_MAX;
    uint32_t range_high = 0;
    for (int64_t e = first; e < last; ++e) {
      if (!takes_part(mask, e)) continue;
      for (int k = 0; k < 4; ++k) {
        range_low = std::min(range_low, ordered(connectivity[4 * e + k]));
        range_high = std::max(range_high, ordered(connectivity[4 * e + k]));
      }
    }
    lower_to(lowest, range_low);
    raise_to(highest, range_high);
  });
  low = lowest.load();
  high = highest.load();
}

// Finds the faces of the taking-part elements whose sorted triple occurs
// once, and returns them in `boundary` in ascending face number order.
// `face_total` is the number of faces of the taking-part elements; FaceNo
// holds 4 x element_count. With workers, faces are counted and distributed by
// ranges of elements (BucketedFaces) and the buckets are paired range by
// range on every thread; the result is the same as on one.
template <typename FaceNo>
bool pair_faces(int32_t node_count, int32_t element_count, const int32_t* connectivity,
                const uint8_t* mask, uint64_t face_total, const SurfaceLimits& limits,
                Workers* workers, Interruption* interruption, std::vector<FaceNo>& boundary) {
  const int64_t grain = limits.element_grain != 0 ? static_cast<int64_t>(limits.element_grain) : kElementGrain;
  const bool shared = workers != nullptr && workers->parallel() && element_count > grain;
  if (!shared) workers = nullptr;
  // At most 15 buckets per 16 faces, so that the bucket table stays below one
  // face number per face.
  uint64_t bucket_limit =
      limits.bucket_count != 0 ? limits.bucket_count : face_total - face_total / 16;
  bucket_limit = std::max<uint64_t>(bucket_limit, 1);

  // Usually every index lies in 0 to node_count - 1: one bucket per node, found
  // out while counting. Otherwise the buckets cover the range of the indices in
  // use, several values to a bucket when the range is wide.
  std::optional<BucketedFaces<FaceNo>> bucketed;
  if (static_cast<uint64_t>(node_count) <= bucket_limit) {
    const Buckets buckets{ordered(0), 0, static_cast<uint64_t>(node_count)};
    bucketed.emplace(element_count, buckets, counting_ranges(workers, face_total, buckets, limits), interruption);
    if (!bucketed->count(connectivity, mask, static_cast<uint32_t>(node_count), workers)) bucketed.reset();
  }
  if (stop_requested(interruption)) return false;
  if (!bucketed) {
    uint32_t low = 0;
    uint32_t high = 0;
    node_range(element_count, connectivity, mask, workers, grain, low, high);
    const uint64_t range = uint64_t{high} - low + 1;
    unsigned shift = 0;
    while (((range - 1) >> shift) + 1 > bucket_limit) ++shift;
    const Buckets buckets{low, shift, ((range - 1) >> shift) + 1};
    bucketed.emplace(element_count, buckets, counting_ranges(workers, face_total, buckets, limits), interruption);
    bucketed->count(connectivity, mask, 0, workers);
  }
  if (stop_requested(interruption)) return false;
  const uint64_t largest = bucketed->place();

  // Filled in bucket order, every entry written before it is read.
  const auto faces = make_work_buffer<FaceNo>(face_total, workers);
  FaceNo* const face_at = faces.get();
  if (stop_requested(interruption)) return false;
  bucketed->distribute(connectivity, mask, face_at, workers);
  const std::span<const FaceNo> bucket_end = bucketed->ends();
  if (stop_requested(interruption)) return false;

  // The buckets in ranges of about equal faces, one per thread, each with a
  // key buffer of its own (obtained here, before any thread starts).
  const size_t ranges = workers == nullptr ? 1 : static_cast<size_t>(workers->size());
  const size_t buffer_limit = limits.bucket_buffer != 0 ? limits.bucket_buffer : size_t{1} << 14;
  std::vector<std::vector<BucketEntry<FaceNo>>> buffers(ranges);
  for (auto& buffer : buffers) buffer.resize(std::min<uint64_t>(largest, buffer_limit));
  std::vector<size_t> range_first(ranges + 1, bucket_end.size());
  range_first[0] = 0;
  for (size_t r = 1; r < ranges; ++r) {
    const FaceNo from = static_cast<FaceNo>(face_total / ranges * r);
    range_first[r] = static_cast<size_t>(std::upper_bound(bucket_end.begin(), bucket_end.end(), from) -
                                         bucket_end.begin());
  }
  std::vector<uint64_t> range_found(ranges, 0);
  auto range_start = [&](size_t k) -> uint64_t { return range_first[k] == 0 ? 0 : bucket_end[range_first[k] - 1]; };
  auto pair_ranges = [&](int64_t first, int64_t last) {
    for (int64_t r = first; r < last; ++r) {
      const size_t k = static_cast<size_t>(r);
      range_found[k] = pair_bucket_range(connectivity, face_at, bucket_end, range_first[k], range_first[k + 1],
                                         buffers[k], range_start(k)) -
                       range_start(k);
    }
  };
  if (workers == nullptr) {
    // On the calling thread, in slices of buckets between which the caller
    // may stop it; each slice's boundary faces join those before them.
    constexpr size_t kSliceBuckets = size_t{1} << 17;
    uint64_t found = 0;
    for (size_t b = 0; b < bucket_end.size(); b += kSliceBuckets) {
      if (stop_requested(interruption)) return false;
      found = pair_bucket_range(connectivity, face_at, bucket_end, b, std::min(bucket_end.size(), b + kSliceBuckets),
                                buffers[0], found);
    }
    range_found[0] = found;
  } else {
    parallel_for(workers, static_cast<int64_t>(ranges), 1, pair_ranges);
  }
  std::vector<std::vector<BucketEntry<FaceNo>>>().swap(buffers);
  if (stop_requested(interruption)) return false;

  // The boundary faces of each range, one range after another.
  uint64_t found = 0;
  for (size_t r = 0; r < ranges; ++r) {
    const uint64_t start = range_first[r] == 0 ? 0 : bucket_end[range_first[r] - 1];
    if (found != start && range_found[r] > 0) {
      std::memmove(face_at + found, face_at + start, range_found[r] * sizeof(FaceNo));
    }
    found += range_found[r];
  }
  bucketed.reset();
  boundary.assign(face_at, face_at + found);
  std::sort(boundary.begin(), boundary.end());
  return !stop_requested(interruption);
}

void clear_outputs(int32_t& face_count, std::vector<int32_t>& owners, std::vector<int32_t>& nodes) {
  face_count = 0;
  std::vector<int32_t>().swap(owners);
  std::vector<int32_t>().swap(nodes);
}

// The result from the boundary face numbers, ascending: each face's element
// and its nodes in output order.
template <typename FaceNo>
int list_faces(const int32_t* connectivity, const std::vector<FaceNo>& boundary,
               int32_t& face_count, std::vector<int32_t>& owners, std::vector<int32_t>& nodes) {
  if (boundary.empty()) return 1;
  if (boundary.size() > INT32_MAX) return -1;  // more faces than the count can hold
  // Filled value by value, not zero-filled first.
  std::vector<int32_t> owner_list;
  std::vector<int32_t> node_list;
  owner_list.reserve(boundary.size());
  node_list.reserve(3 * boundary.size());
  for (const FaceNo number : boundary) {
    const uint64_t face = number;
    const int32_t* q = connectivity + 4 * (face >> 2);
    const int* c = kFaceCorner[face & 3];
    owner_list.push_back(static_cast<int32_t>(face >> 2));
    node_list.push_back(q[c[0]]);
    node_list.push_back(q[c[1]]);
    node_list.push_back(q[c[2]]);
  }
  owners.swap(owner_list);
  nodes.swap(node_list);
  face_count = static_cast<int32_t>(boundary.size());
  return 1;
}

}  // namespace

int extract_surface_with_limits(int32_t node_count, int32_t element_count,
                                const int32_t* connectivity, const uint8_t* mask,
                                int32_t& face_count, std::vector<int32_t>& owners,
                                std::vector<int32_t>& nodes, const SurfaceLimits& limits, Workers* workers,
                                Interruption* interruption) {
  clear_outputs(face_count, owners, nodes);
  if (node_count < 1 || element_count < 1) return 1;
  if (connectivity == nullptr) return -1;

  uint64_t taking_part = static_cast<uint64_t>(element_count);
  if (mask != nullptr) {
    taking_part = 0;
    for (int64_t e = 0; e < element_count; ++e) taking_part += mask[e] != 0 ? 1 : 0;
  }
  if (taking_part == 0) return -1;
  const uint64_t face_total = 4 * taking_part;

  int result = -1;
  const bool had_storage = obtained([&] {
    // 32-bit face numbers while 4 x element_count fits.
    const uint64_t face_numbers = 4 * static_cast<uint64_t>(element_count);
    if (limits.wide_face_numbers || face_numbers > UINT32_MAX) {
      std::vector<uint64_t> boundary;
      if (pair_faces<uint64_t>(node_count, element_count, connectivity, mask, face_total, limits, workers,
                               interruption, boundary)) {
        result = list_faces(connectivity, boundary, face_count, owners, nodes);
      }
      return;
    }
    std::vector<uint32_t> boundary;
    if (pair_faces<uint32_t>(node_count, element_count, connectivity, mask, face_total, limits, workers,
                             interruption, boundary)) {
      result = list_faces(connectivity, boundary, face_count, owners, nodes);
    }
  });
  if (!had_storage || result != 1) {
    clear_outputs(face_count, owners, nodes);
    return -1;
  }
  return result;
}

int extract_surface(int32_t node_count, int32_t element_count, const int32_t* connectivity,
                    const uint8_t* mask, int32_t& face_count, std::vector<int32_t>& owners,
                    std::vector<int32_t>& nodes, Workers* workers, Interruption* interruption) {
  return extract_surface_with_limits(node_count, element_count, connectivity, mask, face_count,
                                     owners, nodes, SurfaceLimits{}, workers, interruption);
}

}  // namespace mkdeck

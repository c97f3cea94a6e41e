// Surface extraction and face selection, checked against plain references:
// a map of sorted node triples for the boundary faces, and face_in_node_list
// over every face for the selection.
#include "convert/face_index.h"
#include "convert/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace mkdeck {
namespace {

constexpr int kCorner[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};

struct Surface {
  int rc = 0;
  int32_t count = 0;
  std::vector<int32_t> owners;
  std::vector<int32_t> nodes;
  bool operator==(const Surface&) const = default;
};

void PrintTo(const Surface& s, std::ostream* os) {
  *os << "rc " << s.rc << ", " << s.count << " faces:";
  for (size_t i = 0; i < s.owners.size() && i < 40; ++i) {
    *os << " " << s.owners[i] << ":(" << s.nodes[3 * i] << "," << s.nodes[3 * i + 1] << ","
        << s.nodes[3 * i + 2] << ")";
  }
}

Surface extract(int32_t node_count, const std::vector<int32_t>& connectivity,
                const std::vector<uint8_t>* mask = nullptr, const SurfaceLimits* limits = nullptr) {
  Surface s;
  // Outputs hold leftovers on entry; they must be made empty.
  s.count = 99;
  s.owners = {7, 7};
  s.nodes = {1, 2, 3};
  const int32_t elements = static_cast<int32_t>(connectivity.size() / 4);
  const uint8_t* m = mask != nullptr ? mask->data() : nullptr;
  s.rc = limits != nullptr ? extract_surface_with_limits(node_count, elements, connectivity.data(),
                                                         m, s.count, s.owners, s.nodes, *limits)
                           : extract_surface(node_count, elements, connectivity.data(), m, s.count,
                                             s.owners, s.nodes);
  if (limits != nullptr) {
    // The same on three workers, each taking ranges of two elements: pairing
    // by ranges of buckets, and counting and distributing faces by as many
    // ranges of elements as the tables' room allows, by two, or by more
    // ranges than there are workers.
    Workers workers(3);
    for (size_t counting : {0, 2, 5}) {
      SurfaceLimits shared = *limits;
      shared.element_grain = 2;
      shared.counting_ranges = counting;
      Surface on_workers;
      on_workers.rc = extract_surface_with_limits(node_count, elements, connectivity.data(), m, on_workers.count,
                                                  on_workers.owners, on_workers.nodes, shared, &workers);
      EXPECT_EQ(on_workers, s) << "on three workers, faces counted by " << counting << " ranges (0: automatic)";
    }
  }
  return s;
}

// The boundary faces by definition: a face whose sorted triple occurs once
// among all faces of the elements that take part.
Surface reference_surface(const std::vector<int32_t>& connectivity,
                          const std::vector<uint8_t>* mask = nullptr) {
  const size_t elements = connectivity.size() / 4;
  auto triple = [&](size_t e, int f) {
    std::array<int32_t, 3> t;
    for (int k = 0; k < 3; ++k) t[k] = connectivity[4 * e + kCorner[f][k]];
    std::sort(t.begin(), t.end());
    return t;
  };
  auto takes_part = [&](size_t e) { return mask == nullptr || (*mask)[e] != 0; };
  std::map<std::array<int32_t, 3>, int> occurrences;
  for (size_t e = 0; e < elements; ++e) {
    if (!takes_part(e)) continue;
    for (int f = 0; f < 4; ++f) ++occurrences[triple(e, f)];
  }
  Surface s;
  s.rc = 1;
  for (size_t e = 0; e < elements; ++e) {
    if (!takes_part(e)) continue;
    for (int f = 0; f < 4; ++f) {
      if (occurrences[triple(e, f)] != 1) continue;
      s.owners.push_back(static_cast<int32_t>(e));
      for (int k = 0; k < 3; ++k) s.nodes.push_back(connectivity[4 * e + kCorner[f][k]]);
    }
  }
  s.count = static_cast<int32_t>(s.owners.size());
  return s;
}

Surface expected(std::vector<int32_t> owners, std::vector<int32_t> nodes) {
  return {1, static_cast<int32_t>(owners.size()), std::move(owners), std::move(nodes)};
}

const Surface kEmptySuccess{1, 0, {}, {}};
const Surface kEmptyFailure{-1, 0, {}, {}};

// Limits that force each path of the pairing on small meshes.
std::vector<SurfaceLimits> all_limits() {
  return {
      {},                // automatic
      {true, 0, 0, 0, 0},   // 64-bit face numbers
      {false, 1, 0, 0, 0},  // one bucket for all faces
      {false, 3, 0, 0, 0},  // buckets of several node values
      {false, 0, 1, 0, 0},  // every bucket merged from chunks of one face
      {false, 1, 3, 0, 0},  // one bucket for all faces, merged from chunks of three
      {true, 2, 2, 0, 0},   // all of it together
  };
}

// ---------------------------------------------------------------------------
// extract_surface: cases with known results

TEST(ExtractSurface, SingleElementGivesFourFacesInTableOrder) {
  EXPECT_EQ(extract(14, {10, 11, 12, 13}),
            expected({0, 0, 0, 0}, {10, 11, 12, 10, 12, 13, 10, 13, 11, 11, 13, 12}));
}

TEST(ExtractSurface, SharedFaceIsLeftOutOfBothElements) {
  const std::vector<int32_t> mesh = {1, 2, 3, 4, 2, 3, 4, 5};
  const Surface want =
      expected({0, 0, 0, 1, 1, 1}, {1, 2, 3, 1, 3, 4, 1, 4, 2, 2, 4, 5, 2, 5, 3, 3, 5, 4});
  for (const SurfaceLimits& limits : all_limits())
    EXPECT_EQ(extract(6, mesh, nullptr, &limits), want);
}

TEST(ExtractSurface, MaskKeepsOwnersAsFullElementIndices) {
  const std::vector<int32_t> mesh = {1, 2, 3, 4, 2, 3, 4, 5};
  const std::vector<uint8_t> only_second = {0, 7};
  EXPECT_EQ(extract(6, mesh, &only_second),
            expected({1, 1, 1, 1}, {2, 3, 4, 2, 4, 5, 2, 5, 3, 3, 5, 4}));
}

TEST(ExtractSurface, MaskSelectingNoElementFails) {
  const std::vector<uint8_t> none = {0, 0};
  EXPECT_EQ(extract(6, {1, 2, 3, 4, 2, 3, 4, 5}, &none), kEmptyFailure);
}

TEST(ExtractSurface, NoElementsOrNoNodesSucceedWithNoFaces) {
  const std::vector<uint8_t> none = {0};
  EXPECT_EQ(extract(6, {}), kEmptySuccess);
  EXPECT_EQ(extract(0, {1, 2, 3, 4}), kEmptySuccess);
  EXPECT_EQ(extract(-5, {1, 2, 3, 4}), kEmptySuccess);
  // The counts are tested before the mask.
  EXPECT_EQ(extract(0, {1, 2, 3, 4}, &none), kEmptySuccess);
}

TEST(ExtractSurface, EqualSumsOfDifferentSetsStay) {
  // Faces {1, 2, 6} and {1, 3, 5}: equal sums, different sets.
  const std::vector<int32_t> mesh = {1, 2, 6, 20, 1, 3, 5, 30};
  const Surface got = extract(31, mesh);
  EXPECT_EQ(got.count, 8);
  EXPECT_EQ(got, reference_surface(mesh));
}

TEST(ExtractSurface, SetSharedByThreeElementsIsLeftOutForAll) {
  // {2, 3, 4} in every element, in three different node orders.
  const std::vector<int32_t> mesh = {1, 2, 3, 4, 3, 4, 2, 5, 4, 6, 3, 2};
  const Surface want =
      expected({0, 0, 0, 1, 1, 1, 2, 2, 2},
               {1, 2, 3, 1, 3, 4, 1, 4, 2, 3, 2, 5, 3, 5, 4, 4, 5, 2, 4, 6, 3, 4, 2, 6, 6, 2, 3});
  for (const SurfaceLimits& limits : all_limits())
    EXPECT_EQ(extract(7, mesh, nullptr, &limits), want);
}

TEST(ExtractSurface, MeshWithoutBoundarySucceedsWithNoFaces) {
  // The same element twice, nodes in another order: every face is shared.
  EXPECT_EQ(extract(5, {1, 2, 3, 4, 4, 3, 2, 1}), kEmptySuccess);
}

TEST(ExtractSurface, RepeatedNodesPairByTheirSortedTriples) {
  // Faces 1 and 3 of the first element are both {1, 2, 3}, faces 1 and 2 of
  // the second both {1, 2, 9}; (1,1,2) and (1,2,2) are different triples.
  const std::vector<int32_t> mesh = {1, 1, 2, 3, 1, 2, 2, 9};
  EXPECT_EQ(extract(10, mesh), expected({0, 0, 1, 1}, {1, 1, 2, 1, 3, 1, 1, 2, 2, 2, 9, 2}));
}

TEST(ExtractSurface, ExtremeAndNegativeIndicesPairExactly) {
  const int32_t mx = INT32_MAX;
  const int32_t mn = INT32_MIN;
  // Two elements sharing {mx, mx - 1, mn}; their sums overflow 32 bits. A third
  // element has faces with the same wrapped sums as shared faces but other sets.
  const std::vector<int32_t> mesh = {mx, mx - 1, mn,     -1,  //
                                     mn, mx,     mx - 1, 0,  mx - 2, mx, mn + 1, -1};
  const Surface want = reference_surface(mesh);
  EXPECT_EQ(want.count, 10);
  for (const SurfaceLimits& limits : all_limits()) {
    EXPECT_EQ(extract(1, mesh, nullptr, &limits), want);
  }
}

TEST(ExtractSurface, IndicesOutsideTheNodeCountStillPair) {
  // Mostly valid indices, one element reaching past the node count, one below 0.
  const std::vector<int32_t> mesh = {0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 50, 4, 3, 2, -7};
  const Surface want = reference_surface(mesh);
  for (const SurfaceLimits& limits : all_limits()) {
    EXPECT_EQ(extract(5, mesh, nullptr, &limits), want);
  }
}

// ---------------------------------------------------------------------------
// extract_surface against the reference on random meshes

std::vector<int32_t> random_mesh(std::mt19937& rng, int elements,
                                 const std::vector<int32_t>& pool) {
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> choice(0, 9);
  std::vector<int32_t> mesh;
  for (int e = 0; e < elements; ++e) {
    std::array<int32_t, 4> q;
    const int kind = choice(rng);
    if (e > 0 && kind < 3) {
      // Share a face with an earlier element, nodes in a new order.
      const int other = std::uniform_int_distribution<int>(0, e - 1)(rng);
      const int f = choice(rng) % 4;
      for (int k = 0; k < 3; ++k) q[k] = mesh[4 * other + kCorner[f][k]];
      q[3] = pool[pick(rng)];
      std::shuffle(q.begin(), q.end(), rng);
    } else if (e > 0 && kind == 3) {
      // The same node set as an earlier element.
      const int other = std::uniform_int_distribution<int>(0, e - 1)(rng);
      for (int k = 0; k < 4; ++k) q[k] = mesh[4 * other + k];
      std::shuffle(q.begin(), q.end(), rng);
    } else {
      for (auto& v : q) v = pool[pick(rng)];  // may repeat nodes
    }
    mesh.insert(mesh.end(), q.begin(), q.end());
  }
  return mesh;
}

TEST(ExtractSurface, MatchesReferenceOnRandomMeshes) {
  std::mt19937 rng(20240611);
  const std::vector<std::vector<int32_t>> pools = {
      {0, 1, 2, 3, 4, 5, 6, 7},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
      {INT32_MIN, INT32_MIN + 1, -3, -1, 0, 2, 1 << 30, INT32_MAX - 1, INT32_MAX},
      {-2000000000, -5, 0, 3, 7, 1000, 2000000000, 2100000000, 1, 2}};
  for (int round = 0; round < 400; ++round) {
    const auto& pool = pools[round % pools.size()];
    const int elements = std::uniform_int_distribution<int>(1, 40)(rng);
    const std::vector<int32_t> mesh = random_mesh(rng, elements, pool);
    std::vector<uint8_t> mask(static_cast<size_t>(elements));
    for (auto& m : mask) m = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 3)(rng));
    mask[static_cast<size_t>(elements) - 1] = 1;
    const int32_t node_count = round % 3 == 0 ? 8 : 20;

    const Surface want_all = reference_surface(mesh);
    const Surface want_masked = reference_surface(mesh, &mask);
    for (const SurfaceLimits& limits : all_limits()) {
      ASSERT_EQ(extract(node_count, mesh, nullptr, &limits), want_all) << "round " << round;
      ASSERT_EQ(extract(node_count, mesh, &mask, &limits), want_masked) << "round " << round;
    }
  }
}

// ---------------------------------------------------------------------------
// Structured boxes: n x n x n cubes, six tetrahedra each

std::vector<int32_t> box_mesh(int n) {
  static const int kTets[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7},
                                  {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  const int m = n + 1;
  std::vector<int32_t> mesh;
  for (int z = 0; z < n; ++z) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        for (const auto& tet : kTets) {
          for (int c : tet) {
            mesh.push_back((x + (c & 1)) + m * ((y + ((c >> 1) & 1)) + m * (z + ((c >> 2) & 1))));
          }
        }
      }
    }
  }
  return mesh;
}

TEST(ExtractSurface, BoxHasTwelveNSquaredBoundaryFaces) {
  for (int n : {1, 2, 5, 12}) {
    const int m = n + 1;
    std::vector<int32_t> mesh = box_mesh(n);
    const Surface got = extract(m * m * m, mesh);
    ASSERT_EQ(got.count, 12 * n * n) << "n = " << n;
    // Every boundary face lies in one side of the box.
    for (int32_t i = 0; i < got.count; ++i) {
      bool on_side = false;
      for (int axis = 0; axis < 3 && !on_side; ++axis) {
        for (int side : {0, n}) {
          bool all = true;
          for (int k = 0; k < 3; ++k) {
            int32_t v = got.nodes[3 * static_cast<size_t>(i) + k];
            for (int a = 0; a < axis; ++a) v /= m;
            all = all && v % m == side;
          }
          on_side = on_side || all;
        }
      }
      ASSERT_TRUE(on_side) << "face " << i;
    }
    EXPECT_EQ(got, reference_surface(mesh));
  }
}

TEST(ExtractSurface, ShuffledBoxMatchesReference) {
  std::mt19937 rng(7);
  const int n = 4;
  std::vector<int32_t> mesh = box_mesh(n);
  const size_t elements = mesh.size() / 4;
  // Shuffle the elements and rotate each element's nodes.
  std::vector<size_t> order(elements);
  for (size_t e = 0; e < elements; ++e) order[e] = e;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int32_t> shuffled;
  for (size_t e : order) {
    const int r = static_cast<int>(e % 4);
    for (int k = 0; k < 4; ++k) shuffled.push_back(mesh[4 * e + (k + r) % 4]);
  }
  const Surface got = extract(125, shuffled);
  EXPECT_EQ(got.count, 12 * n * n);
  EXPECT_EQ(got, reference_surface(shuffled));
}

// ---------------------------------------------------------------------------
// face_in_node_list and select_pressure_faces

TEST(FaceInNodeList, CountsEachListEntryOnce) {
  struct Case {
    std::array<int32_t, 3> face;
    std::vector<int32_t> list;
    int want;
  };
  const Case cases[] = {
      {{5, 6, 7}, {7, 9, 5, 6}, 1}, {{5, 6, 7}, {5, 6}, 0},          {{5, 6, 7}, {5, 5, 5}, 1},
      {{5, 5, 7}, {5, 7}, 0},       {{5, 5, 7}, {5, 7, 5}, 1},       {{5, 6, 7}, {}, 0},
      {{5, 6, 7}, {1, 2, 3, 4}, 0}, {{5, 6, 7}, {9, 6, 9, 7, 9}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face_in_node_list(static_cast<int32_t>(c.list.size()), c.list.data(), c.face.data()),
              c.want)
        << c.face[0] << "," << c.face[1] << "," << c.face[2];
  }
}

std::vector<int32_t> naive_selection(const std::vector<int32_t>& items,
                                     const std::vector<int32_t>& faces) {
  std::vector<int32_t> chosen;
  for (size_t i = 0; i < faces.size() / 3; ++i) {
    if (face_in_node_list(static_cast<int32_t>(items.size()), items.data(), &faces[3 * i]) == 1) {
      chosen.push_back(static_cast<int32_t>(i));
    }
  }
  return chosen;
}

std::vector<int32_t> chosen_faces(const std::vector<int32_t>& items,
                                  const std::vector<int32_t>& faces, int* rc = nullptr) {
  std::vector<int32_t> selection = {42};  // leftovers must go
  const int r =
      select_pressure_faces(static_cast<int32_t>(items.size()), items.data(),
                            static_cast<int32_t>(faces.size() / 3), faces.data(), selection);
  if (rc != nullptr) *rc = r;
  EXPECT_EQ(r, 1);
  return selection;
}

TEST(SelectPressureFaces, RepeatedEntriesCountAsFaceInNodeListDoes) {
  const std::vector<int32_t> faces = {5, 6, 7, 5, 5, 7, 1, 2, 3, 7, 5, 5};
  EXPECT_EQ(chosen_faces({5, 5, 5}, faces), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(chosen_faces({5, 7}, faces), (std::vector<int32_t>{}));
  EXPECT_EQ(chosen_faces({5, 7, 5}, faces), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(chosen_faces({7, 9, 5, 6}, faces), (std::vector<int32_t>{0}));
  EXPECT_EQ(chosen_faces({}, faces), (std::vector<int32_t>{}));
  EXPECT_EQ(chosen_faces({1, 2, 3}, {}), (std::vector<int32_t>{}));
  // Many repeats of one node, over a compact and over a wide range of values.
  std::vector<int32_t> many(256, 5);
  EXPECT_EQ(chosen_faces(many, faces), (std::vector<int32_t>{0, 1, 3}));
  many.push_back(INT32_MAX);
  EXPECT_EQ(chosen_faces(many, faces), (std::vector<int32_t>{0, 1, 3}));
}

TEST(SelectPressureFaces, FillsTheRoomItIsGiven) {
  const std::vector<int32_t> faces = {1, 2, 3, 2, 3, 4, 3, 4, 5};
  const std::vector<int32_t> items = {1, 2, 3, 4};
  std::vector<int32_t> selection;
  selection.reserve(3);
  selection.push_back(9);
  const int32_t* room = selection.data();
  EXPECT_EQ(select_pressure_faces(4, items.data(), 3, faces.data(), selection), 1);
  EXPECT_EQ(selection, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(selection.data(), room);
}

TEST(SelectPressureFaces, MatchesFaceInNodeListOnRandomCases) {
  std::mt19937 rng(99);
  const std::vector<std::vector<int32_t>> pools = {
      {0, 1, 2, 3, 4, 5},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {INT32_MIN, -1, 0, 1, 2, INT32_MAX - 1, INT32_MAX},  // wide range
      {-7, -3, 0, 100000, 3000000, 1999999999}};
  for (int round = 0; round < 2000; ++round) {
    const auto& pool = pools[round % pools.size()];
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::vector<int32_t> items(std::uniform_int_distribution<size_t>(0, 8)(rng));
    for (auto& v : items) v = pool[pick(rng)];
    std::vector<int32_t> faces(3 * std::uniform_int_distribution<size_t>(0, 30)(rng));
    for (auto& v : faces) v = pool[pick(rng)];
    ASSERT_EQ(chosen_faces(items, faces), naive_selection(items, faces)) << "round " << round;
  }
}

TEST(SelectPressureFaces, MillionFacesOverHundredThousandNodes) {
  std::mt19937 rng(5);
  const int32_t node_count = 100000;
  std::uniform_int_distribution<int32_t> node(0, node_count - 1);
  std::vector<int32_t> faces(3 * 1000000);
  for (auto& v : faces) v = node(rng);
  std::vector<int32_t> items;
  for (int32_t v = 0; v < node_count; v += 3) items.push_back(v);
  items.push_back(1);  // a repeated entry
  items.push_back(1);

  const std::vector<int32_t> got = chosen_faces(items, faces);
  // Spot check against the definition on the first faces.
  const std::vector<int32_t> head(faces.begin(), faces.begin() + 3 * 300);
  const std::vector<int32_t> want_head = naive_selection(items, head);
  const std::vector<int32_t> got_head(got.begin(), std::lower_bound(got.begin(), got.end(), 300));
  EXPECT_EQ(got_head, want_head);
  EXPECT_GT(got.size(), 0u);
}

}  // namespace
}  // namespace mkdeck

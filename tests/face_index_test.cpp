// The pressure face index, checked against face_in_node_list over every face,
// and its scratch checked clear after every selection.
#include "convert/face_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "convert/surface.h"

namespace mkdeck {
namespace {

using Positions = std::vector<int32_t>;

Positions naive_selection(const std::vector<int32_t>& items, const std::vector<int32_t>& faces) {
  Positions chosen;
  for (size_t i = 0; i < faces.size() / 3; ++i) {
    if (face_in_node_list(static_cast<int32_t>(items.size()), items.data(), &faces[3 * i]) == 1) {
      chosen.push_back(static_cast<int32_t>(i));
    }
  }
  return chosen;
}

// The index's scratch as a selection must leave it.
::testing::AssertionResult scratch_is_clear(const PressureFaceIndex& index) {
  if (!index.listed.empty()) return ::testing::AssertionFailure() << "nodes still listed";
  const auto nonzero = [](uint8_t v) { return v != 0; };
  if (std::any_of(index.node_hits.begin(), index.node_hits.end(), nonzero))
    return ::testing::AssertionFailure() << "a node count left";
  if (std::any_of(index.face_hits.begin(), index.face_hits.end(), nonzero))
    return ::testing::AssertionFailure() << "a face count left";
  return ::testing::AssertionSuccess();
}

// The index's layout: its nodes are the distinct values of the faces,
// ascending, each in its bucket, each with exactly the faces that hold it,
// ascending.
::testing::AssertionResult layout_is_sound(const PressureFaceIndex& index,
                                           const std::vector<int32_t>& faces) {
  const auto mapped = [](int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; };
  std::vector<std::pair<uint32_t, int32_t>> want;  // (mapped value, face)
  for (size_t f = 0; f < faces.size() / 3; ++f) {
    for (int k = 0; k < 3; ++k) want.emplace_back(mapped(faces[3 * f + k]), static_cast<int32_t>(f));
  }
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());

  std::vector<std::pair<uint32_t, int32_t>> got;
  const size_t nodes = index.node_value.size();
  if (index.node_first.size() != nodes + 1 || index.node_hits.size() != nodes)
    return ::testing::AssertionFailure() << "node arrays of different lengths";
  for (size_t k = 0; k < nodes; ++k) {
    if (index.node_first[k] >= index.node_first[k + 1])
      return ::testing::AssertionFailure() << "node " << k << " has no face";
    if (k > 0 && index.node_value[k - 1] >= index.node_value[k])
      return ::testing::AssertionFailure() << "node " << k << " not above the one before";
    for (uint32_t i = index.node_first[k]; i < index.node_first[k + 1]; ++i) {
      got.emplace_back(index.node_value[k], index.node_faces[i]);
    }
    const uint64_t bucket = static_cast<uint64_t>(index.node_value[k] - index.low) >> index.shift;
    if (bucket + 1 >= index.bucket_first.size() || k < index.bucket_first[bucket] ||
        k >= index.bucket_first[bucket + 1])
      return ::testing::AssertionFailure() << "node " << k << " outside its bucket";
  }
  if (got != want) return ::testing::AssertionFailure() << "not the faces' values, in order";
  if (index.bucket_first.front() != 0 || index.bucket_first.back() != nodes)
    return ::testing::AssertionFailure() << "buckets do not cover the nodes";
  return ::testing::AssertionSuccess();
}

Positions select(PressureFaceIndex& index, const std::vector<int32_t>& items) {
  Positions selection = {42, 43};  // leftovers must go
  EXPECT_EQ(select_pressure_faces(index, static_cast<int32_t>(items.size()), items.data(), selection),
            1);
  EXPECT_TRUE(scratch_is_clear(index));
  return selection;
}

PressureFaceIndex index_of(const std::vector<int32_t>& faces) {
  PressureFaceIndex index;
  EXPECT_EQ(build_pressure_face_index(static_cast<int32_t>(faces.size() / 3), faces.data(), index),
            1);
  return index;
}

// ---------------------------------------------------------------------------
// Known cases

TEST(PressureFaceIndex, OneFaceFollowsTheRule) {
  struct Case {
    std::array<int32_t, 3> face;
    std::vector<int32_t> list;
    bool chosen;
  };
  const Case cases[] = {
      {{5, 6, 7}, {7, 9, 5, 6}, true},
      {{5, 6, 7}, {5, 6}, false},
      {{5, 6, 7}, {5, 5, 5}, true},  // one value listed three times
      {{5, 5, 7}, {5, 7}, false},    // a repeated node does not count twice
      {{5, 5, 7}, {5, 7, 9}, false},
      {{5, 7, 5}, {5, 7, 9}, false},
      {{7, 5, 5}, {5, 7, 9}, false},
      {{5, 5, 7}, {5, 7, 5}, true},
      {{5, 5, 5}, {5, 5, 5, 5}, true},
      {{5, 5, 5}, {5, 9, 9}, false},
      {{5, 6, 7}, {}, false},
      {{5, 6, 7}, {1, 2, 3, 4}, false},
      {{5, 6, 7}, {9, 6, 9, 7, 9}, false},
      {{5, 6, 7}, {4, 8, 6, 7, 4, 8, 5}, true},  // neighbours of the values do not count
      {{5, 6, 7}, std::vector<int32_t>(256, 5), true},
      {{5, 6, 7}, std::vector<int32_t>(513, 6), true},
      {{INT32_MIN, -1, INT32_MAX}, {INT32_MAX, INT32_MIN, -1}, true},
      {{INT32_MIN, -1, INT32_MAX}, {INT32_MAX, INT32_MIN, 0, INT32_MIN + 1, INT32_MAX - 1}, false},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> faces(c.face.begin(), c.face.end());
    PressureFaceIndex index = index_of(faces);
    EXPECT_EQ(select(index, c.list), c.chosen ? Positions{0} : Positions{})
        << c.face[0] << "," << c.face[1] << "," << c.face[2] << " with " << c.list.size()
        << " entries";
  }
}

TEST(PressureFaceIndex, PressureStepsOnExtractedSurfaces) {
  struct Surface {
    int32_t count = 0;
    std::vector<int32_t> owners;
    std::vector<int32_t> nodes;
  };
  const auto surface_of = [](const std::vector<int32_t>& solids) {
    Surface s;
    EXPECT_EQ(extract_surface(100, static_cast<int32_t>(solids.size() / 4), solids.data(), nullptr,
                              s.count, s.owners, s.nodes),
              1);
    return s;
  };

  const Surface one = surface_of({0, 1, 2, 3});
  PressureFaceIndex index;
  ASSERT_EQ(build_pressure_face_index(one.count, one.nodes.data(), index), 1);
  EXPECT_EQ(select(index, {0, 1, 2}), (Positions{0}));
  EXPECT_EQ(select(index, {0, 1, 2, 3}), (Positions{0, 1, 2, 3}));
  EXPECT_EQ(select(index, {3, 2, 1, 0}), (Positions{0, 1, 2, 3}));
  EXPECT_EQ(select(index, {1, 3, 2}), (Positions{3}));

  // The face between two solids is no surface face, so listing it selects nothing.
  const Surface two = surface_of({1, 2, 3, 4, 2, 3, 4, 5});
  ASSERT_EQ(build_pressure_face_index(two.count, two.nodes.data(), index), 1);
  EXPECT_EQ(select(index, {2, 3, 4}), Positions{});
  EXPECT_EQ(select(index, {1, 2, 3, 4, 5}), (Positions{0, 1, 2, 3, 4, 5}));

  // No solids: no surface faces, nothing ever selected.
  const Surface none = surface_of({});
  ASSERT_EQ(build_pressure_face_index(none.count, none.nodes.data(), index), 1);
  EXPECT_EQ(index.face_count, 0);
  EXPECT_EQ(select(index, {0, 1, 2}), Positions{});
}

TEST(PressureFaceIndex, CountsOfOneStepDoNotReachTheNext) {
  const std::vector<int32_t> faces = {1, 2, 3, 3, 4, 5, 1, 2, 6};
  PressureFaceIndex index = index_of(faces);
  // Nodes 1 and 2 counted, nothing chosen; then the third node alone.
  EXPECT_EQ(select(index, {1, 2, 50}), Positions{});
  EXPECT_EQ(select(index, {3, 60, 61}), Positions{});
  // Face 0 chosen; its count must not carry its neighbours into the next step.
  EXPECT_EQ(select(index, {2, 1, 3}), Positions{0});
  EXPECT_EQ(select(index, {6, 70, 71}), Positions{});
  EXPECT_EQ(select(index, {4, 5, 6}), Positions{});
  EXPECT_EQ(select(index, {1, 2, 3, 4, 5, 6}), (Positions{0, 1, 2}));
  EXPECT_EQ(select(index, {1, 2, 3, 4, 5, 6}), (Positions{0, 1, 2}));
}

TEST(PressureFaceIndex, ShortOrMissingListsAndMissingFaces) {
  const std::vector<int32_t> faces = {5, 5, 5, 5, 6, 7};
  PressureFaceIndex index = index_of(faces);
  EXPECT_EQ(select(index, {}), Positions{});
  EXPECT_EQ(select(index, {5}), Positions{});
  EXPECT_EQ(select(index, {5, 5}), Positions{});
  EXPECT_EQ(select(index, {5, 5, 5}), (Positions{0, 1}));

  Positions selection = {1};
  // Fewer than three items never need the list.
  EXPECT_EQ(select_pressure_faces(index, 2, nullptr, selection), 1);
  EXPECT_EQ(select_pressure_faces(index, -4, nullptr, selection), 1);
  EXPECT_TRUE(selection.empty());
  selection = {1};
  EXPECT_EQ(select_pressure_faces(index, 3, nullptr, selection), -1);
  EXPECT_TRUE(selection.empty());
  EXPECT_TRUE(scratch_is_clear(index));

  // A face list that is missing fails and leaves the index empty; a count
  // below 1 gives an empty index.
  EXPECT_EQ(build_pressure_face_index(2, nullptr, index), -1);
  EXPECT_EQ(index.face_count, 0);
  EXPECT_EQ(select(index, {5, 5, 5}), Positions{});
  EXPECT_EQ(build_pressure_face_index(-3, faces.data(), index), 1);
  EXPECT_EQ(index.face_count, 0);
  EXPECT_TRUE(index.node_faces.empty());
  EXPECT_EQ(select(index, {5, 6, 7}), Positions{});
}

TEST(PressureFaceIndex, RebuiltCopiedAndReleased) {
  const std::vector<int32_t> first = {1, 2, 3, 2, 3, 4};
  const std::vector<int32_t> second = {7, 8, 9, 1, 2, 3, 9, 8, 7};
  PressureFaceIndex index = index_of(first);
  EXPECT_EQ(select(index, {2, 3, 4}), Positions{1});
  ASSERT_EQ(build_pressure_face_index(3, second.data(), index), 1);
  EXPECT_EQ(select(index, {2, 3, 4}), Positions{});
  EXPECT_EQ(select(index, {9, 7, 8}), (Positions{0, 2}));

  PressureFaceIndex copy = index;  // its scratch room is not copied
  EXPECT_EQ(select(copy, {1, 2, 3, 7, 8, 9}), (Positions{0, 1, 2}));

  release_pressure_face_index(index);
  EXPECT_EQ(index.face_count, 0);
  EXPECT_TRUE(index.bucket_first.empty() && index.node_value.empty() && index.node_faces.empty());
  EXPECT_EQ(select(index, {1, 2, 3}), Positions{});
  release_pressure_face_index(index);  // twice is harmless
  EXPECT_EQ(select(copy, {1, 2, 3}), Positions{1});
}

TEST(PressureFaceIndex, SelectionKeepsTheRoomItIsGiven) {
  const std::vector<int32_t> faces = {1, 2, 3, 2, 3, 4, 3, 4, 5};
  PressureFaceIndex index = index_of(faces);
  const std::vector<int32_t> items = {4, 3, 2, 1};
  Positions selection;
  selection.reserve(3);
  selection.push_back(9);
  const int32_t* room = selection.data();
  EXPECT_EQ(select_pressure_faces(index, 4, items.data(), selection), 1);
  EXPECT_EQ(selection, (Positions{0, 1}));
  EXPECT_EQ(selection.data(), room);
}

// ---------------------------------------------------------------------------
// Against the rule on random surfaces, one index for many lists in a row

struct Pool {
  const char* name;
  std::vector<int32_t> values;
  bool buckets_of_one;  // node values span a range of the order of the faces
};

std::vector<Pool> pools() {
  std::vector<int32_t> cluster;  // many values in one bucket, and one far off
  for (int32_t v = 0; v < 3000; ++v) cluster.push_back(v);
  cluster.push_back(INT32_MAX);
  std::vector<int32_t> runs;  // runs of values spread over buckets of a few values each
  for (int32_t v = 0; v < 40; ++v) runs.push_back(v);
  for (int32_t v = 500000; v < 500040; ++v) runs.push_back(v);
  runs.push_back((1 << 20) - 1);
  return {
      {"eight values", {0, 1, 2, 3, 4, 5, 6, 7}, true},
      {"forty values", [] {
         std::vector<int32_t> v;
         for (int32_t i = -20; i < 20; ++i) v.push_back(i);
         return v;
       }(), true},
      {"extremes", {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX}, false},
      {"scattered", {-7, -3, 0, 100000, 3000000, 1999999999}, false},
      {"cluster and outlier", cluster, false},
      {"runs", runs, false},
  };
}

TEST(PressureFaceIndex, MatchesTheRuleOnRandomSurfacesAndLists) {
  std::mt19937 rng(4242);
  int steps = 0;
  for (const Pool& pool : pools()) {
    for (int round = 0; round < 60; ++round) {
      // Faces from the pool: repeated nodes within a face happen.
      std::uniform_int_distribution<size_t> pick(0, pool.values.size() - 1);
      std::vector<int32_t> faces(3 * std::uniform_int_distribution<size_t>(1, 60)(rng));
      for (auto& v : faces) v = pool.values[pick(rng)];
      // The pool's whole range in use (its values are ascending).
      faces[0] = pool.values.front();
      faces[faces.size() - 1] = pool.values.back();
      PressureFaceIndex index = index_of(faces);
      ASSERT_EQ(index.shift == 0, pool.buckets_of_one) << pool.name;
      ASSERT_TRUE(layout_is_sound(index, faces)) << pool.name << ", round " << round;

      // Values next to those in use and outside their range, never in a face.
      int32_t low = *std::min_element(faces.begin(), faces.end());
      int32_t high = *std::max_element(faces.begin(), faces.end());
      std::vector<int32_t> strangers = {INT32_MIN, INT32_MAX, 0, -1};
      if (low > INT32_MIN) strangers.push_back(low - 1);
      if (high < INT32_MAX) strangers.push_back(high + 1);
      std::uniform_int_distribution<size_t> pick_face(0, faces.size() / 3 - 1);

      for (int step = 0; step < 40; ++step, ++steps) {
        std::vector<int32_t> items;
        const int kind = step % 4;
        if (kind == 0) {
          // Random entries, repeats and strangers among them; often fewer than 3.
          items.resize(std::uniform_int_distribution<size_t>(0, 9)(rng));
          for (auto& v : items) {
            v = rng() % 5 == 0 ? strangers[rng() % strangers.size()] : pool.values[pick(rng)];
          }
        } else if (kind == 1) {
          // The nodes of a few faces, shuffled, some entries twice.
          const int n = std::uniform_int_distribution<int>(1, 4)(rng);
          for (int k = 0; k < n; ++k) {
            const size_t f = pick_face(rng);
            items.insert(items.end(), faces.begin() + 3 * f, faces.begin() + 3 * f + 3);
          }
          if (rng() % 2 == 0) items.push_back(items[rng() % items.size()]);
          std::shuffle(items.begin(), items.end(), rng);
        } else if (kind == 2) {
          // Two nodes of a face, one of them repeated: counts 3 without the third node.
          const size_t f = pick_face(rng);
          items = {faces[3 * f], faces[3 * f + 1], faces[3 * f]};
        } else {
          // A long list: every value of the pool, some twice.
          items = pool.values;
          for (int k = 0; k < 5; ++k) items.push_back(pool.values[pick(rng)]);
          std::shuffle(items.begin(), items.end(), rng);
        }
        ASSERT_EQ(select(index, items), naive_selection(items, faces))
            << pool.name << ", round " << round << ", step " << step;
      }
    }
  }
  EXPECT_EQ(steps, 6 * 60 * 40);
}

TEST(PressureFaceIndex, BucketsOfManyNodesAreSearched) {
  // A dense cluster and one far value: each bucket spans many values.
  std::vector<int32_t> faces;
  for (int32_t v = 0; v + 2 < 3000; v += 2) {
    faces.insert(faces.end(), {v, v + 1, v + 2});
  }
  faces.insert(faces.end(), {INT32_MAX, 0, 1});
  PressureFaceIndex index = index_of(faces);
  ASSERT_GT(index.shift, 0u);
  ASSERT_TRUE(layout_is_sound(index, faces));
  size_t largest = 0;
  for (size_t b = 0; b + 1 < index.bucket_first.size(); ++b) {
    largest = std::max<size_t>(largest, index.bucket_first[b + 1] - index.bucket_first[b]);
  }
  EXPECT_GE(largest, 1000u);
  const int32_t face_count = static_cast<int32_t>(faces.size() / 3);
  for (int32_t f = 0; f < face_count; ++f) {
    const std::vector<int32_t> items(faces.begin() + 3 * f, faces.begin() + 3 * f + 3);
    ASSERT_EQ(select(index, items), naive_selection(items, faces)) << "face " << f;
  }
  const std::vector<int32_t> missing = {3001, 3002, -1, INT32_MAX - 1, 5, 7};
  EXPECT_EQ(select(index, missing), Positions{});
}

// The surface of an n x n x n box of cubes, six tetrahedra each: every face
// of it as a one-face step, every side as a step, against the rule.
TEST(PressureFaceIndex, BoxSurfaceStepByStep) {
  static const int kTets[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7},
                                  {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  const int n = 6;
  const int m = n + 1;
  std::vector<int32_t> solids;
  for (int z = 0; z < n; ++z) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        for (const auto& tet : kTets) {
          for (int c : tet) {
            solids.push_back((x + (c & 1)) + m * ((y + ((c >> 1) & 1)) + m * (z + ((c >> 2) & 1))));
          }
        }
      }
    }
  }
  int32_t face_count = 0;
  std::vector<int32_t> owners;
  std::vector<int32_t> faces;
  ASSERT_EQ(extract_surface(m * m * m, static_cast<int32_t>(solids.size() / 4), solids.data(),
                            nullptr, face_count, owners, faces),
            1);
  ASSERT_EQ(face_count, 12 * n * n);
  PressureFaceIndex index = index_of(faces);
  EXPECT_EQ(index.shift, 0u);
  for (int32_t f = 0; f < face_count; ++f) {
    const std::vector<int32_t> items = {faces[3 * f + 2], faces[3 * f], faces[3 * f + 1]};
    ASSERT_EQ(select(index, items), Positions{f});
  }
  for (int side = 0; side < 6; ++side) {
    const int axis = side / 2;
    const int at = side % 2 == 0 ? 0 : n;
    std::vector<int32_t> items;
    for (int32_t v = 0; v < m * m * m; ++v) {
      const int coordinate = axis == 0 ? v % m : axis == 1 ? (v / m) % m : v / (m * m);
      if (coordinate == at) items.push_back(v);
    }
    const Positions got = select(index, items);
    EXPECT_EQ(got.size(), static_cast<size_t>(2 * n * n)) << "side " << side;
    EXPECT_EQ(got, naive_selection(items, faces)) << "side " << side;
  }
}

}  // namespace
}  // namespace mkdeck

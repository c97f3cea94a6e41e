// Surface extraction on structured boxes of n x n x n cubes, six tetrahedra per
// cube, and face selection on the resulting surface: time and peak extra heap.
//
//   g++ -O2 -std=c++20 -I/work/main bench/bench_surface.cpp convert/surface.cpp -o bench_surface
//   ./bench_surface [n ...]        (default: 50 100)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "convert/surface.h"

namespace {

// Heap accounting: every allocation carries its size in a header.
size_t g_current = 0;
size_t g_peak = 0;
constexpr size_t kHeader = 16;

void* counted_alloc(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  g_current += size;
  if (g_current > g_peak) g_peak = g_current;
  return static_cast<char*>(block) + kHeader;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  g_current -= *static_cast<size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return counted_alloc(size); }
void* operator new[](size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace {

// Kuhn split of every cube along its diagonal from corner 0 to corner 7
// (corner bits: x = 1, y = 2, z = 4); conforming across neighbouring cubes.
void build_box(int n, std::vector<int32_t>& connectivity, int32_t& node_count) {
  static const int kTets[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7},
                                  {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  const int m = n + 1;
  node_count = m * m * m;
  connectivity.clear();
  connectivity.reserve(static_cast<size_t>(n) * n * n * 24);
  for (int z = 0; z < n; ++z) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        int32_t corner[8];
        for (int c = 0; c < 8; ++c) {
          corner[c] = (x + (c & 1)) + m * ((y + ((c >> 1) & 1)) + m * (z + ((c >> 2) & 1)));
        }
        for (const auto& tet : kTets) {
          for (int k = 0; k < 4; ++k) connectivity.push_back(corner[tet[k]]);
        }
      }
    }
  }
}

// CPU time of this thread: less disturbed than wall time on a shared machine.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One extraction, timed, with the peak heap above what was in use before it.
struct SingleRun {
  double seconds;
  double cpu;
  int32_t count;
  int rc;
  size_t peak_extra;
};
SingleRun extract_once(int32_t node_count, const std::vector<int32_t>& connectivity) {
  const size_t base = g_current;
  g_peak = g_current;
  const double c0 = thread_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<int32_t> owners;
  std::vector<int32_t> nodes;
  int32_t count = 0;
  const int rc = mkdeck::extract_surface(node_count, static_cast<int32_t>(connectivity.size() / 4),
                                         connectivity.data(), nullptr, count, owners, nodes);
  return {seconds_since(t0), thread_seconds() - c0, count, rc, g_peak - base};
}

void run_box(int n) {
  std::vector<int32_t> connectivity;
  int32_t node_count = 0;
  build_box(n, connectivity, node_count);
  const int32_t elements = static_cast<int32_t>(connectivity.size() / 4);
  const double faces = 4.0 * elements;

  double best = 1e30;
  double best_cpu = 1e30;
  size_t extra = 0;
  int32_t face_count = 0;
  std::vector<int32_t> owners;
  std::vector<int32_t> nodes;
  for (int round = 0; round < 5; ++round) {
    std::vector<int32_t>().swap(owners);
    std::vector<int32_t>().swap(nodes);
    const size_t base = g_current;
    g_peak = g_current;
    const double c0 = thread_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = mkdeck::extract_surface(node_count, elements, connectivity.data(), nullptr,
                                           face_count, owners, nodes);
    const double t = seconds_since(t0);
    best_cpu = std::min(best_cpu, thread_seconds() - c0);
    if (rc != 1 || face_count != 12 * n * n) {
      std::printf("box %d: wrong result rc=%d faces=%d\n", n, rc, face_count);
      std::exit(1);
    }
    best = std::min(best, t);
    const size_t result = (owners.capacity() + nodes.capacity()) * sizeof(int32_t);
    extra = g_peak - base - result;
  }
  std::printf(
      "extract_surface  n=%3d  %9d tets %8d nodes  %9d surface faces  best %.4f s"
      " (cpu %.4f s)  extra %.1f MB = %.2f bytes/face\n",
      n, elements, node_count, face_count, best, best_cpu, extra / 1048576.0, extra / faces);

  // The same mesh with a node count that its indices exceed: the pairing then
  // measures the range of the indices itself.
  {
    const SingleRun r = extract_once(1, connectivity);
    std::printf(
        "extract_surface  n=%3d  node count 1 (indices beyond it): %.3f s (cpu %.3f s),"
        " %d faces (rc %d)\n",
        n, r.seconds, r.cpu, r.count, r.rc);
  }

  // A hostile mesh: the same elements in a shuffled order, with the first node
  // of each replaced by node 0, which every element then shares (three faces
  // in four have it as their smallest node).
  {
    std::vector<int32_t> fan = connectivity;
    uint64_t state = 42;
    for (size_t e = fan.size() / 4; e > 1; --e) {  // Fisher-Yates over elements
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const size_t other = static_cast<size_t>((state >> 33) % e);
      for (int k = 0; k < 4; ++k) std::swap(fan[4 * (e - 1) + k], fan[4 * other + k]);
    }
    for (size_t e = 0; e < fan.size(); e += 4) fan[e] = 0;
    const SingleRun r = extract_once(node_count, fan);
    std::printf(
        "extract_surface  n=%3d  every element sharing node 0: %.3f s (cpu %.3f s), %d faces"
        " (rc %d), peak heap %.2f bytes/face with the result\n",
        n, r.seconds, r.cpu, r.count, r.rc, static_cast<double>(r.peak_extra) / faces);
  }

  // Selection: every node of the box's lower half as the list, over the surface.
  std::vector<int32_t> items;
  for (int32_t v = 0; v < node_count / 2; ++v) items.push_back(v);
  std::vector<int32_t> selection;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = mkdeck::select_pressure_faces(static_cast<int32_t>(items.size()), items.data(),
                                               face_count, nodes.data(), selection);
  std::printf("select_pressure_faces  %d faces, %zu items: %.5f s, %zu selected (rc %d)\n",
              face_count, items.size(), seconds_since(t0), selection.size(), rc);
}

void run_selection_large() {
  // One million faces over a hundred thousand nodes, items every third node.
  const int32_t face_count = 1000000;
  const int32_t node_count = 100000;
  std::vector<int32_t> face_nodes(3 * static_cast<size_t>(face_count));
  uint32_t state = 12345;
  for (auto& v : face_nodes) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<int32_t>((state >> 8) % node_count);
  }
  std::vector<int32_t> items;
  for (int32_t v = 0; v < node_count; v += 3) items.push_back(v);
  std::vector<int32_t> selection;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = mkdeck::select_pressure_faces(static_cast<int32_t>(items.size()), items.data(),
                                               face_count, face_nodes.data(), selection);
  std::printf(
      "select_pressure_faces  1M faces, %zu items over 100k nodes: %.4f s, %zu selected"
      " (rc %d)\n",
      items.size(), seconds_since(t0), selection.size(), rc);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {50, 100};
  for (int n : sizes) run_box(n);
  run_selection_large();
  return 0;
}

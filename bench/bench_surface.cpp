// Surface extraction on structured boxes of n x n x n cubes, six tetrahedra per
// cube, and face selection on the resulting surface: time and peak extra heap.
// Then many one-face pressure steps over the surface of boxes of m x m x m
// cubes: one scan of all faces per step against the face index built once.
//
//   g++ -O2 -std=c++20 -I. bench/bench_surface.cpp convert/surface.cpp convert/face_index.cpp -o bench_surface
//   ./bench_surface [n ...] [--pressure m ...]   (default: n = 50 100, m = 26 82 258)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "convert/face_index.h"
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

  // The same on every CPU, as a run with as many threads does it, taking
  // turns with one thread.
  {
    mkdeck::Workers workers(mkdeck::default_thread_count());
    double one = 1e30, all = 1e30;
    for (int round = 0; round < 5; ++round) {
      for (mkdeck::Workers* w : {static_cast<mkdeck::Workers*>(nullptr), &workers}) {
        std::vector<int32_t>().swap(owners);
        std::vector<int32_t>().swap(nodes);
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = mkdeck::extract_surface(node_count, elements, connectivity.data(), nullptr, face_count,
                                               owners, nodes, w);
        const double t = seconds_since(t0);
        if (rc != 1 || face_count != 12 * n * n) {
          std::printf("box %d on workers: wrong result rc=%d faces=%d\n", n, rc, face_count);
          std::exit(1);
        }
        (w == nullptr ? one : all) = std::min(w == nullptr ? one : all, t);
      }
    }
    std::printf("extract_surface  n=%3d  on %d threads: best %.4f s against %.4f s on one (%.2f x)\n", n,
                workers.size(), all, one, all / one);
  }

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

// The surface of a box of m x m x m cubes: every side an m x m grid of
// squares, each split into two triangles, 12 m^2 faces; node numbers as in
// the volume mesh, x + (m + 1) (y + (m + 1) z).
std::vector<int32_t> box_surface(int m) {
  const int64_t M = m + 1;
  std::vector<int32_t> faces;
  faces.reserve(36 * static_cast<size_t>(m) * m);
  for (int axis = 0; axis < 3; ++axis) {
    for (const int at : {0, m}) {
      // The side's grid point (i, j): the coordinate on `axis` is `at`, the
      // other two are i and j in order.
      const auto node = [&](int i, int j) {
        int64_t c[3];
        c[axis] = at;
        c[(axis + 1) % 3] = i;
        c[(axis + 2) % 3] = j;
        return static_cast<int32_t>(c[0] + M * (c[1] + M * c[2]));
      };
      for (int j = 0; j < m; ++j) {
        for (int i = 0; i < m; ++i) {
          faces.insert(faces.end(), {node(i, j), node(i + 1, j), node(i + 1, j + 1)});
          faces.insert(faces.end(), {node(i, j), node(i + 1, j + 1), node(i, j + 1)});
        }
      }
    }
  }
  return faces;
}

// One pressure step per fourth surface face, each listing that face's three
// nodes (rotated), as a model with many small pressure loads has them. Each
// selects exactly its face. The index: built once, then one selection per
// step (best of 3 runs of the whole). One scan of all faces per step: run once,
// and only while steps x faces stays below `scan_limit`.
void run_pressure_steps(int m, double scan_limit) {
  const std::vector<int32_t> faces = box_surface(m);
  const int32_t face_count = static_cast<int32_t>(faces.size() / 3);
  const int32_t steps = (face_count + 3) / 4;
  std::vector<int32_t> items(3 * static_cast<size_t>(steps));
  for (int32_t s = 0; s < steps; ++s) {
    const size_t f = 4 * static_cast<size_t>(s);
    items[3 * s] = faces[3 * f + 1];
    items[3 * s + 1] = faces[3 * f + 2];
    items[3 * s + 2] = faces[3 * f];
  }
  const double work = static_cast<double>(face_count) + static_cast<double>(items.size());
  std::vector<int32_t> selection;
  selection.reserve(static_cast<size_t>(face_count));

  double best_build = 1e30;
  double best_total = 1e30;
  size_t index_bytes = 0;
  for (int round = 0; round < 3; ++round) {
    const size_t base = g_current;
    g_peak = g_current;
    const double c0 = thread_seconds();
    mkdeck::PressureFaceIndex index;
    if (mkdeck::build_pressure_face_index(face_count, faces.data(), index) != 1) {
      std::printf("pressure steps m=%d: the index could not be built\n", m);
      std::exit(1);
    }
    const double c1 = thread_seconds();
    int32_t wrong = 0;
    for (int32_t s = 0; s < steps; ++s) {
      if (mkdeck::select_pressure_faces(index, 3, items.data() + 3 * s, selection) != 1 ||
          selection.size() != 1 || selection[0] != 4 * s) {
        ++wrong;
      }
    }
    const double c2 = thread_seconds();
    if (wrong != 0) {
      std::printf("pressure steps m=%d: %d steps selected other faces\n", m, wrong);
      std::exit(1);
    }
    best_build = std::min(best_build, c1 - c0);
    best_total = std::min(best_total, c2 - c0);
    index_bytes = g_peak - base;
  }

  std::printf(
      "pressure_steps m=%3d  %8d faces %7d steps %8zu items  index %.4f s + steps %.4f s ="
      " %.1f ns per face or item, peak %.1f bytes/face",
      m, face_count, steps, items.size(), best_build, best_total - best_build,
      best_total / work * 1e9, static_cast<double>(index_bytes) / face_count);

  const double pairs = static_cast<double>(steps) * face_count;
  if (pairs > scan_limit) {
    std::printf(" | one scan per step: not run (%.1e step-faces)\n", pairs);
    return;
  }
  const double c0 = thread_seconds();
  int32_t wrong = 0;
  for (int32_t s = 0; s < steps; ++s) {
    if (mkdeck::select_pressure_faces(3, items.data() + 3 * s, face_count, faces.data(),
                                      selection) != 1 ||
        selection.size() != 1 || selection[0] != 4 * s) {
      ++wrong;
    }
  }
  const double scan = thread_seconds() - c0;
  if (wrong != 0) {
    std::printf("\npressure steps m=%d: %d steps selected other faces by scan\n", m, wrong);
    std::exit(1);
  }
  std::printf(" | one scan per step %.4f s = %.1f ns per face or item\n", scan,
              scan / work * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::vector<int> pressure_sizes;
  bool pressure = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pressure") == 0) {
      pressure = true;
      continue;
    }
    (pressure ? pressure_sizes : sizes).push_back(std::atoi(argv[i]));
  }
  if (sizes.empty() && !pressure) sizes = {50, 100};
  if (pressure_sizes.empty()) pressure_sizes = {26, 82, 258};
  for (int n : sizes) run_box(n);
  if (!sizes.empty()) run_selection_large();
  // About 2 s of scanning at most.
  for (int m : pressure_sizes) run_pressure_steps(m, 2.5e9);
  return 0;
}

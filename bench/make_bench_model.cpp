// Writes a synthetic box model file for the benchmarks: n x n x n cubes of six
// tetrahedra each, with every card family of the dialect.
//
//   make_bench_model N DIALECT FILE      DIALECT: v1 or v2
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/model.h"
#include "model/model_file_writer.h"
#include "tools/box_model.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_bench_model N v1|v2 FILE\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  int solver_type = -1;
  if (std::strcmp(argv[2], "v1") == 0) solver_type = 0;
  if (std::strcmp(argv[2], "v2") == 0) solver_type = 1;
  // 6 n^3 solids must stay an int32 count.
  if (n < 1 || n > 700 || solver_type < 0) {
    std::fprintf(stderr, "make_bench_model: N must be 1..700 and the dialect v1 or v2\n");
    return 2;
  }
  mkdeck::Model model;
  if (mkdeck::make_box_model(static_cast<int32_t>(n), solver_type, model) != 1) {
    std::fprintf(stderr, "make_bench_model: no storage for the model\n");
    return 1;
  }
  if (mkdeck::save_model(model, argv[3]) != 1) {
    std::fprintf(stderr, "make_bench_model: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

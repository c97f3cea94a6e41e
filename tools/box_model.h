// Synthetic models: a box of n x n x n cubes, each split into six tetrahedra
// along its main diagonal, so that the mesh is conforming and every element is
// numbered with a positive volume. Every card family of the dialect is present.
// Used for the bundled examples and the benchmarks.
#pragma once

#include <cstdint>

#include "model/model.h"

namespace mkdeck {

// solver_type 0 gives a V1 model, 1 a V2 model. n >= 1. Returns 1, or -1 when
// storage cannot be obtained.
int make_box_model(int32_t n, int32_t solver_type, Model& model);

}  // namespace mkdeck

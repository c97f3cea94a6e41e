// Models of random counts and values, for tests that hold for every model
// (a deck reads back to the values of its model, ...).
//
// Every model is one that mkdeck converts in its dialect (V2: nRubb within
// 0..nSolid and load step kinds 0 to 3; V1 also negative kinds). Counts are
// small (a few dozen nodes and elements) and every card family turns up now
// and then, empty or not; values are drawn so that the edges of the fields
// turn up too: reals of every magnitude, zero of both signs, NaN and the
// infinities, subnormals, real64 values beyond the real32 range where the
// deck converts them, and integers too wide for their field (codes of 10 and
// more, negative group digits, node indices beyond the last node).
#pragma once

#include <cstdint>
#include <random>

#include "model/model.h"

namespace mkdeck::test {

// solver_type 0 gives a V1 model, 1 a V2 model. The same seed gives the same
// model.
Model random_model(std::mt19937& rng, int32_t solver_type);

// A real32 or real64 as random_model draws them.
float random_real32(std::mt19937& rng);
double random_real64(std::mt19937& rng);

}  // namespace mkdeck::test

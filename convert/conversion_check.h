// The faults of a loaded model that make its conversion fail whatever the deck
// and the disk do: the rules the pipelines decide by, kept in one place so that
// a tool which predicts a conversion (binp check) decides exactly as they do.
//
// V1 converts every loaded model (a load step of any kind becomes a FORCE or
// DISP block, nRubb is only reported). V2 refuses a model whose rubber solids
// are not a tail of its solids before it opens the deck, and writes no block
// for a load step whose kind is none of 0 to 3, which fails the run at the
// second checkpoint.
#pragma once

#include <cstdint>

#include "model/model.h"

namespace mkdeck {

enum class ModelFaultKind : int32_t {
  kNone = 0,
  kRubberOutsideSolids,  // V2: nRubb outside 0..nSolid
  kLoadStepKind,         // V2: a load step whose kind is none of 0 to 3
};

struct ModelFault {
  ModelFaultKind kind = ModelFaultKind::kNone;
  // The message the pipeline logs for it, a template whose %s (where it has
  // one) is the model file's name; nullptr for kNone.
  const char* message = nullptr;
  // What the rule is and where it stops the run, as a sentence without its
  // subject ("V2 ... so the run fails at ..."); nullptr for kNone.
  const char* rule = nullptr;
  int64_t load_step = 0;  // kLoadStepKind: the step's 1-based position
  int32_t value = 0;      // the value that breaks the rule: nRubb, or the step's kind
};

// The rubber solids are the last nRubb solids: 0 <= nRubb <= nSolid.
bool rubber_solids_fit(const Model& m);

// Whether V2 writes a block for a load step of this kind (0 force, 1
// displacement, 2 pressure, 3 directional force).
bool v2_converts_load_step(int32_t kind);

// The first fault that the pipeline of `solver_type` (0 V1, 1 V2) meets in a
// loaded model, in the order it meets them; kind kNone when the model converts.
ModelFault first_model_fault(const Model& m, int32_t solver_type);

}  // namespace mkdeck

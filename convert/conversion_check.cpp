/*
 * Decides the first conversion fault of a loaded model: only the V2 pipeline has any, checking the
 * rubber count first, then each load step in order, and returning a filled ModelFault at the first
 * failure.
 */
#include "convert/conversion_check.h"

#include "base/codes.h"
#include "convert/pipeline_common.h"

namespace mkdeck {

bool rubber_solids_fit(const Model& m) { return m.nRubb >= 0 && m.nRubb <= m.nSolid; }

bool v2_converts_load_step(int32_t kind) { return kLoadStepKinds.find(kind) != nullptr; }

ModelFault first_model_fault(const Model& m, int32_t solver_type) {
  ModelFault fault;
  if (solver_type != code(SolverType::kV2)) return fault;
  if (!rubber_solids_fit(m)) {
    fault.kind = ModelFaultKind::kRubberOutsideSolids;
    fault.message = message::kNotBinpFormat;
    fault.rule =
        "V2 takes the last nRubb solids as its rubber solids and refuses the file before it opens the "
        "deck";
    fault.value = m.nRubb;
    return fault;
  }
  // Incremented before the check, so the first step reports position 1; for example, a third step
  // of kind 5 gives load_step 3 and value 5.
  int64_t position = 0;
  for (const LoadStep& step : m.load_steps) {
    ++position;
    if (v2_converts_load_step(step.kind)) continue;
    fault.kind = ModelFaultKind::kLoadStepKind;
    fault.message = message::kWriteError;
    fault.rule =
        "V2 writes no cards for a load step whose kind is none of 0 to 3 and counts it as a failure, so "
        "the run fails at the second checkpoint";
    fault.load_step = position;
    fault.value = step.kind;
    return fault;
  }
  return fault;
}

}  // namespace mkdeck

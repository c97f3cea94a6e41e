// Writes a Model in the model-file layout: the exact inverse of load_model.
//
// Every field goes out in file order with the counts the Model holds (nLoadStep,
// nLink, ... as set in the Model, not the sizes of its containers), so tests can
// build valid and deliberately damaged files as readable code:
// - a count is written as held, negative ones included; an array or list with a
//   count of 0 or below writes no values, as does a block whose count makes it
//   absent. Arrays and lists may hold more than their count; the rest is not
//   written.
// - nKukan is written as held, followed by the first nKukan slots of kukan_value
//   and of kukan_step, at most the 11 that exist (nKukan 12 writes 11 of each).
// - truss tables are written only when nTruss > 0, nTrussTable of them, each
//   with the nPoint held in table_npoint.
// - a load step writes dir only for kind 3; its values: one (item_val1[0], or 0
//   when item_val1 is empty) for kind 2, nItem of item_val1 for kind 3, all six
//   arrays for every other kind, also for kinds above 3, so that a step with a
//   bad kind is otherwise a well-formed record.
// - the body block is written only when body_flag is not 0.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace mkdeck {

// Appends the file image of `model` to `out`. 1 on success, -1 when an array or
// list holds fewer entries than its count asks for, or storage cannot be
// obtained; `out` is then left as it was.
int encode_model(const Model& model, std::vector<uint8_t>& out);

// Writes the file image to `path`. 1 on success, -1 on failure.
int save_model(const Model& model, const char* path);

}  // namespace mkdeck

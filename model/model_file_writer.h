// Writes a Model in the model-file layout: the exact inverse of load_model.
//
// Every field goes out in file order with the counts the Model holds (nLoadStep,
// nLink, ... as set in the Model, not the sizes of its containers), so tests can
// build valid and deliberately damaged files as readable code.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace mkdeck {

// Appends the file image of `model` to `out`. 1 on success, -1 when an array
// holds fewer values than its count asks for, or storage cannot be obtained.
int encode_model(const Model& model, std::vector<uint8_t>& out);

// Writes the file image to `path`. 1 on success, -1 on failure.
int save_model(const Model& model, const char* path);

}  // namespace mkdeck

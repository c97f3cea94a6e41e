// Writes a Model in the model-file layout: the exact inverse of load_model,
// walking the same description (model/layout.h).
//
// Every field goes out in file order with the counts the Model holds (nLoadStep,
// nLink, ... as set in the Model, not the sizes of its lists), so tests can
// build valid and deliberately damaged files as readable code:
// - a count is written as held, negative ones included; an array or list with a
//   count of 0 or below writes no values, as does a block whose count makes it
//   absent. Arrays and lists may hold more than their count; the rest is not
//   written.
// - nKukan is written as held, followed by the first nKukan slots of kukan_value
//   and of kukan_step, at most the 11 that exist (nKukan 12 writes 11 of each).
// - truss tables are written only when nTruss > 0, nTrussTable of them.
// - a load step writes dir only for kind 3; its values: one (item_val1[0]) for
//   kind 2, nItem of item_val1 for kind 3, all six arrays for every other kind,
//   also for kinds above 3, so that a step with a bad kind is otherwise a
//   well-formed record.
// - the body block is written only when body_flag is not 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/model.h"

namespace mkdeck {

// Appends the file image of `model` to `out`. 1 on success, -1 when an array or
// list holds fewer entries than its count asks for, or storage cannot be
// obtained; `out` is then left as it was.
int encode_model(const Model& model, std::vector<uint8_t>& out);

// Writes the file image to an open stream, as it goes. 1 on success, -1 when
// the Model cannot be encoded or a write fails (what was written by then stays
// in the stream).
int write_model_file(const Model& model, std::FILE* out);

// Writes the file image to `path`, as it goes. 1 on success, -1 on failure (a
// model that cannot be encoded leaves the file untouched).
int save_model(const Model& model, const char* path);

// The bytes the file image of `model` takes, or -1 when it cannot be encoded.
int64_t model_file_size(const Model& model);

// Bytes one record takes in the file (its counts as held, negative ones as 0).
int64_t record_bytes(const TrussTable& table);
int64_t record_bytes(const LoadStep& step);
int64_t record_bytes(const Link& link);
int64_t record_bytes(const ElementGroup& group);
int64_t record_bytes(const Body& body);

// Where each block of the file starts and how many bytes it takes, from the
// Model's counts: header, element block, control block, property block
// (nTrussTable included), truss tables, step block (body_flag included), body
// block, in file order; absent blocks have size 0. Empty when the Model cannot
// be encoded.
struct FileBlock {
  std::string name;  // "header", "element block", ...
  int64_t start = 0;
  int64_t size = 0;
};
std::vector<FileBlock> file_blocks(const Model& model);

}  // namespace mkdeck

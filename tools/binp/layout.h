// Where each block of a model file starts and how long it is, computed from a
// loaded Model's counts with the file layout (no second look at the file).
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace mkdeck::binp {

struct FileBlock {
  const char* name;  // "header", "element block", ...
  int64_t start;     // byte offset in the file
  int64_t size;      // bytes
};

// The seven blocks in file order: header, element block, control block,
// property block (nTrussTable included), truss tables, step block (body_flag
// included), body block. Absent blocks are listed with size 0.
std::vector<FileBlock> file_layout(const Model& m);

// Bytes one record takes in the file.
int64_t load_step_bytes(const LoadStep& s);
int64_t link_bytes(const Link& link);
int64_t group_bytes(const ElementGroup& g);

}  // namespace mkdeck::binp

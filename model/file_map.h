// Where everything of a Model lies in its model file: every block, every
// record and every field the file holds, in file order, with its byte offset
// and size, as the description (model/layout.h) places them for the Model's
// values. binp layout FILE prints it; the Python module finds a record of a
// loaded file by it.
#pragma once

#include <cstdint>
#include <functional>

#include "model/layout.h"
#include "model/model.h"

namespace mkdeck {

struct FilePlace {
  enum Kind { kBlock, kRecord, kField } kind = kField;
  const layout::BlockInfo* block = nullptr;  // the block it is in
  const layout::Info* field = nullptr;       // kField: the field
  // Inside a record (and kRecord: the record itself): the list's Model
  // member ("load_steps"), the record's name ("load step") and its 0-based
  // index.
  const char* list = nullptr;
  const char* record_name = nullptr;
  int64_t record = -1;
  int64_t offset = 0;  // where it starts
  int64_t bytes = 0;   // kField, kRecord: the bytes it takes (kBlock: 0)
  int64_t values = 0;  // kField: the values it holds
};

// Calls `each` for every block, record and field the file of `m` holds, in
// file order; the counts as held (a list or array that holds fewer entries
// than its count is mapped as its count says).
void map_file(const Model& m, const std::function<void(const FilePlace&)>& each);

}  // namespace mkdeck

// The loader (model/loader.cpp) with its own account of a model file: where a
// load stopped, and why, for tools that inspect damaged files. load_model
// (model/model.h) is this same load without the account.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/model.h"
#include "model/model_file_image.h"

namespace mkdeck {

struct LoadDiagnostic {
  // After a failure (-1): byte offset where the failing field starts.
  // After a load (1): the number of bytes the model took; any bytes after that
  // are trailing bytes that the loader never reads.
  int64_t offset = 0;
  // The failing field by its Model name, prefixed with its record and the
  // record's 1-based number where it belongs to one: "nNodes", "node_xyz",
  // "load step 3: item_node", "link 2: link_nodes", "group 1: group_solids",
  // "truss table 2: table_points", "body 4: body_faces", "body_flag".
  // A list whose records cannot all fit in the rest of the file is named by its
  // member: "load_steps", "links", "groups", "table_npoint", "body_id".
  // Empty for a failure of the file as a whole ("changed while read", ...).
  std::string field;
  // Bytes the field (or list) needs at least, for "cut short";
  // 0 otherwise.
  int64_t bytes_needed = 0;
  // Bytes from `offset` to the end of the file.
  int64_t bytes_left = 0;
  // "cut short", "bad magic", "negative count", "load step kind 4 is above 3",
  // "nKukan 12 is above 11", "changed while read" (the file was cut shorter
  // while it was checked), "cannot open", "cannot be read" (a read error, or
  // no storage for a file that cannot be mapped); empty after a load.
  std::string reason;
};

// load_model, telling in `diag` (when not nullptr) where it stopped. Results as
// load_model: 1 loaded, 0 the file could not be opened, -1 invalid or no storage
// (the Model has then been released).
int load_model_diagnosed(const char* in_name, Model& model, LoadDiagnostic* diag,
                         LoadSeams* seams = nullptr);

// The same load of a file image already in hand (e.g. ModelFileImage::from_bytes);
// the Model takes the image over. Results as load_model, never 0.
int load_model_image(std::unique_ptr<ModelFileImage> image, Model& model, LoadDiagnostic* diag);


}  // namespace mkdeck

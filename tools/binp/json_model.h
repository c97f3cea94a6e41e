// A Model as JSON and back: `binp dump` and `binp build`.
//
// The JSON holds one object per block of the file, fields by their Model names
// in file order: "header", "element_block", "control_block", "property_block"
// (ending with nTrussTable), "truss_tables" ({"tables": [...]}), "step_block"
// (load steps, links and groups as arrays of objects, ending with body_flag) and
// "body_block" (null when body_flag is 0). Arrays with several values per
// element hold one inner array per element ([[x, y, z], ...]); truss table
// points are [a, b] pairs. Reals are written so that they read back bit for
// bit (see json_real in text.h); integers as integers; magic as a string of 8
// characters, each one byte (U+0000 to U+00FF).
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "model/model.h"

namespace mkdeck::binp {

// Writes the whole model as JSON.
void write_model_json(const Model& m, std::ostream& out);

// Reads JSON text into `m` (emptied first), holding every field as a load of
// the file that encode_model makes from it would. Counts that are left out
// are taken from their arrays, arrays that are left out are zeros of the size
// their count asks for, and an array that is given must match its count. On
// failure returns -1 with `error` naming the place ("step_block.load_steps[2].
// item_node: ...") and leaves `m` empty; 1 on success.
//
// The JSON is read as a stream of events, its values going straight into the
// Model's arrays; a duplicate key anywhere is an error naming the key and its
// place. Errors of a record are found when the record ends, those of the
// blocks when the document ends.
int read_model_json(const std::string& text, Model& m, std::string& error);
// The same, reading the JSON from `in` to its end.
int read_model_json_file(std::FILE* in, Model& m, std::string& error);

}  // namespace mkdeck::binp

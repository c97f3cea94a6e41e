// What the converter's loader will say of the file that the model-file writer
// makes of a Model, decided from the Model as it is written: binp build writes
// into pipes, FIFOs and devices as well as files, and never reads back what it
// wrote.
//
// The file write_model_file makes holds exactly the fields the description
// (model/layout.h) lists for the Model's values, so the loader can only refuse
// it for a value: a bad magic, a negative count, a value above its limit (a
// load step kind above 3, nKukan above 11). This walk finds the first such
// value in file order, at the byte the loader would name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/loader.h"
#include "model/model.h"

namespace mkdeck::binp {

struct WrittenFileCheck {
  bool valid = true;
  // When not valid: the loader's account (offset, field, reason, bytes left)
  // and the problem line binp check prints for the file.
  LoadDiagnostic diag;
  std::string problem;
  int64_t size = 0;  // bytes the file takes
};

WrittenFileCheck check_written_file(const Model& m);

}  // namespace mkdeck::binp

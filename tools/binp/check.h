// Loading a model file for the tool, with the loader's own account of where a
// damaged file stops, and the checks of what the converter accepts but an
// exporter almost certainly did not mean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/load_diagnostic.h"
#include "model/model.h"

namespace mkdeck::binp {

struct LoadReport {
  int result = 0;           // load_model_diagnosed: 1 loaded, 0 cannot open, -1 invalid
  int64_t used_bytes = 0;   // after a load: bytes the model takes
  int64_t trailing_bytes = 0;  // after a load: bytes after the last field
  // After a failure, the first problem on one line, e.g.
  // "byte 308, load step 3: item_node: cut short: needs 40 bytes, 12 left".
  std::string problem;
  // The loader's own account of it (offset, field, reason).
  LoadDiagnostic diag;
};

// Loads `path` into `model` (which is emptied first). Returns report.result.
// After 1 the caller releases the model; after 0 or -1 it holds nothing.
int load_for_tool(const std::string& path, Model& model, LoadReport& report);

// A problem that makes a loaded model unusable for the converter (solver_type
// other than 0 or 1), as a problem line; empty when there is none.
std::string dialect_problem(const Model& m);

// What `mkdeck PATH DECK` does with the model file `path`, given a deck it can
// write: whether the run fails, why, and the error messages it logs.
struct ConversionForecast {
  enum Stage {
    kConverts = 0,   // the deck is written (exit 0)
    kCannotOpen,     // the driver cannot open the model file
    kHeader,         // the driver's own check of the first 12 bytes
    kDialect,        // solver_type is neither 0 nor 1
    kLoad,           // the pipeline's load of the whole file
    kModel,          // a fault of the loaded model (convert/conversion_check.h)
  } stage = kConverts;
  // Why, on one line: the loader's account of an invalid file ("byte 40,
  // node_xyz: cut short: ..."), or the model's fault with the rule it breaks
  // ("load step 3 has kind -1: V2 writes no cards ..."); empty when it converts.
  std::string reason;
  // The error messages mkdeck logs, in order, each as the run log is handed it
  // (the log adds one line end to each); empty when it converts.
  std::vector<std::string> messages;
};

// Predicts the run for `path`; `model` and `report` are the tool's load of it
// (load_for_tool), whatever its result. The driver's checks of the file's
// header come first, as they do in mkdeck.
ConversionForecast forecast_conversion(const std::string& path, const Model& model, const LoadReport& report);

// Everything the loader accepts but that is almost certainly an exporter bug,
// one line each: node indices outside the node range (every array of node
// indices), nRubb outside 0..nSolid, group members outside their element range,
// negative element counts and nKukan, non-finite node coordinates, trailing bytes.
std::vector<std::string> model_warnings(const Model& m, const LoadReport& report);

}  // namespace mkdeck::binp

// Loading a model file for the tool, with the loader's own account of where a
// damaged file stops, and the checks of what the converter accepts but an
// exporter almost certainly did not mean.
//
// This is the first part of binp's inspection library (binp_inspect: the
// check, the mesh quality, the deck comparison, output files, the
// written-file check, the VTU writers), which binp's commands and the Python
// module share and which needs nothing but the converter's libraries and the
// deck reader. Its results, as the converter's: 1 done, -1 not, with the
// reason in the caller's error argument (and the system's errno beside it
// where there is one); load_for_tool answers as the converter's loader does
// (1, 0 for a file that cannot be opened, -1). Where a function answers with
// such a code, a lack of storage is one more failure, caught in one place
// (base/storage.h); a function that answers with a value (a text, a list of
// warnings) has no way to tell it, and leaves it to its caller. A bool
// answers a question. binp's commands answer with their exit status
// (tools/binp/exit_status.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/header_check.h"
#include "model/loader.h"
#include "model/model.h"
#include "tools/binp/mesh_quality.h"

namespace mkdeck::binp {

// The first bytes of a model file (magic and solver_type), as the tool read
// them before loading it: the converter's driver decides by them alone
// (check_header, model/header_check.h).
struct HeaderBytes {
  bool opened = false;
  size_t size = 0;  // bytes read, at most kHeaderCheckBytes
  unsigned char bytes[kHeaderCheckBytes] = {};
  bool magic() const;        // the magic, as a model file's
  bool solver_type() const;  // and the dialect word after it
  int32_t type() const;      // solver_type, when read
};

struct LoadReport {
  int result = 0;           // load_model_diagnosed: 1 loaded, 0 cannot open, -1 invalid
  // Why the system could not open (result 0) or read (-1, the loader's
  // account "cannot be read") the file: the errno of the failed call, as the
  // call left it; 0 for every other result.
  int os_error = 0;
  int64_t used_bytes = 0;   // after a load: bytes the model takes
  int64_t trailing_bytes = 0;  // after a load: bytes after the last field
  // After a failure, the first problem on one line, e.g.
  // "byte 308, load step 3: item_node: cut short: needs 40 bytes, 12 left".
  std::string problem;
  // The loader's own account of it (offset, field, reason).
  LoadDiagnostic diag;
  // The header, read first.
  HeaderBytes header;
};

// Loads `path` into `model` (which is emptied first). Returns report.result.
// After 1 the caller releases the model; after 0 or -1 it holds nothing.
//
// The file is opened once and read once: its header first (a stream that does
// not start like a model file, such as /dev/zero, is not read any further),
// then the whole file with the converter's loader, a regular file mapped
// through the descriptor already open, a stream (a pipe, a device) from the
// bytes read so far and the rest of it.
int load_for_tool(const std::string& path, Model& model, LoadReport& report);

// The problem line for the loader's account `d` of a file that is not a
// valid model file: "byte 40, node_xyz: cut short: needs 324 bytes, 60 left",
// "byte 12, nNodes: negative count -5" (`negative_value`: the count stored
// there, when known), "byte 0, magic: bad magic: starts with "EXE10X", not
// ..." (the prefix of the magic; `first_bytes`: the file's first bytes).
std::string problem_line(const LoadDiagnostic& d, std::string_view first_bytes, const int32_t* negative_value);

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

// binp check's report: what it prints for `model` and `report`, the tool's
// load of `path` (load_for_tool, whatever its result), and its exit status
// (exit_status.h); `mesh`, when given, receives the mesh findings of a file
// that converts.
int write_check(const std::string& path, const Model& model, const LoadReport& report, MeshQuality* mesh,
                std::ostream& out, std::ostream& err);

// Predicts the run for `path`; `model` and `report` are the tool's load of it
// (load_for_tool), whatever its result. The driver's checks of the file's
// header (report.header) come first, as they do in mkdeck.
ConversionForecast forecast_conversion(const std::string& path, const Model& model, const LoadReport& report);

// Everything the loader accepts but that is almost certainly an exporter bug,
// one line each: node indices outside the node range (every array of node
// indices), nRubb outside 0..nSolid, group members outside their element range,
// negative element counts and nKukan, non-finite node coordinates; a deck that
// will have no KUKAN card (nKukan 0 or 1), control values that are all zero,
// load steps that select nothing (no item, every item node out of range, a V2
// pressure step that selects no boundary triangle); the mesh findings
// (tools/binp/mesh_quality.h); trailing bytes.
std::vector<std::string> model_warnings(const Model& m, const LoadReport& report);
// The same with the mesh findings already in hand.
std::vector<std::string> model_warnings(const Model& m, const LoadReport& report, const MeshQuality& mesh);

}  // namespace mkdeck::binp

// What the V1 and V2 pipelines share: their messages, the failure count of a
// batch, the conversions to real32 and the load-step tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

namespace mkdeck {

inline constexpr const char* kConverterStart = "\n--- DATA CONVERTER START ---\n";
inline constexpr const char* kConverterComplete = "--- DATA CONVERTER COMPLETE ---\n\n";
inline constexpr const char* kNotBinpFormat = "\n### ERROR!! ###\nIN-NAME(%s) is not [.BINP] format !\n";
inline constexpr const char* kOpenError = "\n### ERROR!! ###\nOT-NAME(%s) is Open-Error !\n";
inline constexpr const char* kWriteError = "\n### ERROR!! ###\nOT-NAME is Write-Error !\n";
inline constexpr const char* kFlagMemoryFailure = "\nmemory allocation failure!!\n";

// The start of both pipelines: the log name held, DATA CONVERTER START logged,
// the Model loaded. False when the run ends here (a failed load is logged and
// has left nothing to release).
bool begin_run(const char* in_name, const char* log_name, std::string& log, Model& model);

// The nearest real32 (ties to even); beyond the real32 range an infinity of the
// value's sign, NaN stays NaN.
float to_real32(double x);
float to_real32(int32_t v);

// Counts the writer calls of a batch whose WriteStatus came back 1.
struct FailureCount {
  int32_t failures = 0;
  void add(int32_t status) {
    if (status != 0) ++failures;
  }
  // A checkpoint: writes out what the deck has buffered (a failed write counts)
  // and tells whether the batch went through without failure.
  bool passed();
};

// "   nNodes = %d", "   nSolid(nRubb) = %d(%d)", "   nShell = %d".
void report_counts(const std::string& log_name, const Model& model);

// A load step's table converted to real32, grown to fit any number of points.
struct StepTables {
  std::vector<float> t1;
  std::vector<float> t2;
  // Makes room for the longest table of the model; false when storage is short.
  bool reserve_for(const Model& model);
  // Converts `count` values of each column (none for a count of 0 or less).
  void fill(int32_t count, const double* a, const double* b);
};

// The KUKAN values of the model, each converted to real32.
void kukan_values(const Model& model, float* values);

// NGLK, then NPLNK and PLNK per link, each link with its packed code.
void write_links(const Model& model, FailureCount& count);

// SPLNK and the body cards of the body section (only called when body_flag is
// not 0); `v2` chooses the CBODY form with two reals.
void write_body_section(const Model& model, bool v2, FailureCount& count);

// Ends a run after the deck was opened: the deck is closed (without END), the
// message logged and the Model released. Returns the run's result, -1.
int end_failed_run(const std::string& log_name, const char* message, Model& model);

// A checkpoint that found failures.
inline int fail_at_checkpoint(const std::string& log_name, Model& model) {
  return end_failed_run(log_name, kWriteError, model);
}

// Opens the deck `out_name`; false after logging the open failure.
bool open_output(const char* out_name, const std::string& log_name);

// Writes the END card and closes the deck, so that a deck is reported complete
// only once every card is in the file. False after logging the write failure.
bool finish_output(const std::string& log_name);

}  // namespace mkdeck

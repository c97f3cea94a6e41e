// What the V1 and V2 pipelines share: the run that owns their resources, their
// messages, the failure count of a batch, the conversions to real32 and the
// load-step tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"

namespace mkdeck {

inline constexpr const char* kConverterStart = "\n--- DATA CONVERTER START ---\n";
inline constexpr const char* kConverterComplete = "--- DATA CONVERTER COMPLETE ---\n\n";
inline constexpr const char* kNotBinpFormat = "\n### ERROR!! ###\nIN-NAME(%s) is not [.BINP] format !\n";
inline constexpr const char* kOpenError = "\n### ERROR!! ###\nOT-NAME(%s) is Open-Error !\n";
inline constexpr const char* kWriteError = "\n### ERROR!! ###\nOT-NAME is Write-Error !\n";
inline constexpr const char* kFlagMemoryFailure = "\nmemory allocation failure!!\n";

// Counts the writer calls of a batch whose WriteStatus came back 1.
struct FailureCount {
  int32_t failures = 0;
  void add(int32_t status) {
    if (status != 0) ++failures;
  }
};

// One conversion run and everything it holds: the names, the Model and the
// open deck. Every way out of a pipeline goes through fail() or finish(), and
// whatever is still held when the run ends is released by its destructor, so
// each way out releases the same way.
class Run {
 public:
  Run(const char* in_name, const char* out_name, const char* log_name);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // DATA CONVERTER START, then the Model loaded; false after the failure was
  // logged (a failed load has left nothing to release).
  bool load();
  // The count lines: "   nNodes = %d", "   nSolid(nRubb) = %d(%d)", "   nShell = %d".
  void report_counts();
  // Opens the deck; false after logging the Open-Error message.
  bool open_deck();
  // A checkpoint: writes out what the deck has buffered (a failed write
  // counts). It passes when the batch went through without failure and the
  // model file is still as it was loaded; otherwise the run ends as failed
  // (Write-Error, or the BINP-format message for a model file changed under
  // the run) and it returns false.
  bool checkpoint(FailureCount& count);

  // Ends the run as failed: the deck closed without its END card, `message`
  // logged, the Model released. Returns -1.
  int fail(std::string_view message);
  // END, then the deck closed so that it is reported complete only once every
  // card is in the file. False after the failure was logged (the run has then
  // ended as failed).
  bool finish_deck();

  const std::string& log() const { return log_; }
  const char* in_name() const { return in_name_; }
  Model& model() { return model_; }
  // Lets go of the Model once the deck is written.
  void release_model();

 private:
  const char* in_name_;
  const char* out_name_;
  std::string log_;
  bool log_held_ = false;  // no storage even for the log's name: nothing can be reported
  Model model_;
  bool loaded_ = false;
  bool deck_open_ = false;
};

// A per-element int32 array of a pipeline (solid flags, group maps): work
// storage that is filled once, not zero-filled first.
class ElementValues {
 public:
  // n values, all `fill`; false when the storage cannot be obtained.
  bool obtain(size_t n, int32_t fill);
  void release() {
    values_.reset();
    size_ = 0;
  }
  const int32_t* data() const { return values_.get(); }
  size_t size() const { return size_; }
  int32_t& operator[](size_t i) { return values_[i]; }

 private:
  std::unique_ptr<int32_t[]> values_;
  size_t size_ = 0;
};

// The nearest real32 (ties to even); beyond the real32 range an infinity of the
// value's sign, NaN stays NaN.
float to_real32(double x);
float to_real32(int32_t v);

// A load step's table converted to real32, grown to fit any number of points.
struct StepTables {
  std::vector<float> t1;
  std::vector<float> t2;
  // Makes room for the longest table of the model; false when storage is short.
  bool reserve_for(const Model& model);
  // Converts `count` values of each column (none for a count of 0 or less).
  void fill(int32_t count, const Array<double>& a, const Array<double>& b);
};

// The KUKAN values of the model, each converted to real32.
void kukan_values(const Model& model, float* values);

// NGLK, then NPLNK and PLNK per link, each link with its packed code.
void write_links(const Model& model, FailureCount& count);

// SPLNK and the body cards of the body section (only called when body_flag is
// not 0); `v2` chooses the CBODY form with two reals.
void write_body_section(const Model& model, bool v2, FailureCount& count);

}  // namespace mkdeck

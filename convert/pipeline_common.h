// What the V1 and V2 pipelines share: the run that owns their resources, their
// messages, the failure count of a batch, the conversions to real32 and the
// load-step tables.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/interruption.h"
#include "base/messages.h"
#include "base/run_log.h"
#include "base/storage.h"
#include "base/workers.h"
#include "deck/deck_unit.h"
#include "model/model.h"

namespace mkdeck {

// A pipeline run by the name of its log file (the entry points that take a
// name): `pipeline(log)` with the run log of that name; -1 when there is no
// storage even for the name (nothing can then be reported).
template <class Pipeline>
int with_log_named(const char* log_name, Pipeline pipeline) {
  std::string name;
  if (!obtained([&] { name = log_name; })) return -1;
  RunLog log(std::move(name));
  return pipeline(log);
}

// Counts the writer calls of a batch whose WriteStatus came back 1.
struct FailureCount {
  int32_t failures = 0;
  void add(int32_t status) {
    if (status != 0) ++failures;
  }
};

// How a run is carried out; nothing here changes what it writes, but for a
// caller's request to stop it.
struct RunOptions {
  // The run's threads; 0 or less: as thread_count() chooses them (MKDECK_THREADS,
  // otherwise the CPUs this process may run on).
  int threads = 0;
  // The caller's request to stop the run early (null: none, as on the
  // command line); it must outlive the run.
  Interruption* interruption = nullptr;
  DeckSeams deck;   // test seams of the deck
  LoadSeams load;   // test seams of the loader
  // Test seam: pressure faces are chosen through the face index whatever it
  // costs (otherwise only when it fits the run's memory).
  bool face_index_always = false;
};

// A model file that the driver has read already: a pipe or another stream,
// which can be read only once, is read whole by the driver after its header
// check and handed to the pipeline.
struct ModelFromStream {
  std::unique_ptr<ModelFileImage> image;  // null: the stream could not be read whole
};

// One conversion run and everything it holds: the names, its log, the Model,
// its worker threads and the open deck. Nothing of a run is shared with
// another, so runs may go side by side in one process. Every way out of a
// pipeline goes through fail() or finish(), and whatever is still held when
// the run ends is released by its destructor, so each way out releases the
// same way.
class Run {
 public:
  // With `stream`, the model is that image instead of the file `in_name`.
  Run(const char* in_name, const char* out_name, RunLog& log, const RunOptions& options,
      ModelFromStream* stream = nullptr);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // DATA CONVERTER START, then the Model loaded; false after the failure was
  // logged (a failed load has left nothing to release), or when the caller
  // stops the run.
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
  // logged, the Model released. Returns -1. A run that the caller has
  // stopped logs nothing more.
  int fail(std::string_view message);
  // Whether the caller asks the run to stop here (a cancellation point
  // between stages); the run then ends with stop().
  bool interrupted() { return stop_requested(interruption_); }
  // The caller's request to stop, for the steps of a stage (null: none).
  Interruption* interruption() { return interruption_; }
  // Ends a run that the caller has stopped: the deck closed without its END
  // card, no message, the Model released. Returns -1.
  int stop();
  // The same with the message that the model file is not one (IN-NAME ... is
  // not [.BINP] format).
  int reject_model();
  // END, then the deck closed so that it is reported complete only once every
  // card is in the file. False after the failure was logged (the run has then
  // ended as failed).
  bool finish_deck();

  RunLog& log() { return log_; }
  const char* in_name() const { return in_name_; }
  Model& model() { return model_; }
  DeckUnit& deck() { return deck_; }
  // The run's pool: the deck renders on it, and the pipeline passes it to the
  // steps it shares (the derived element data, the surface extraction).
  Workers& workers() { return workers_; }
  // Lets go of the Model once the deck is written.
  void release_model();

 private:
  const char* in_name_;
  const char* out_name_;
  RunLog& log_;
  Interruption* interruption_;
  LoadSeams load_seams_;
  ModelFromStream* stream_;
  Model model_;
  Workers workers_;  // before the deck, which renders on them
  DeckUnit deck_;
  bool loaded_ = false;
  bool deck_open_ = false;
};

// A per-element int32 array of a pipeline (solid flags, group maps): work
// storage that is filled once, not zero-filled first.
class ElementValues {
 public:
  // n values, all `fill` (written on every worker's thread when there are
  // several); false when the storage cannot be obtained.
  bool obtain(size_t n, int32_t fill, Workers* workers = nullptr);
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

// The records of a list as the items of a card family: write(out, record, i,
// s) for each record in order, where `cards(record)` tells how many cards a
// record writes. Records are read one after another from where a run of
// items starts, found from marks noted while the chunks are planned.
template <class R, class Cards, class Write>
void write_records(DeckOutput& deck, const RecordList<R>& list, Cards&& cards, Write&& write,
                   int32_t& status) {
  using Walk = typename RecordList<R>::iterator;
  constexpr int64_t kMarkEvery = 64;
  // Where the walk stood at records 0, kMarkEvery, 2 kMarkEvery, ...
  std::vector<typename Walk::Position> marks;
  bool marked = true;
  Walk planning = list.begin();
  auto weigh = [&](int64_t i) -> int64_t {
    if (marked && i % kMarkEvery == 0) {
      // Without room for a mark, a chunk's start is found by walking.
      if (!obtained([&] { marks.push_back(planning.position()); })) marked = false;
    }
    const int64_t n = cards(*planning);
    ++planning;
    return n;
  };
  const CardWeight weight = weigh;
  auto start = [&](int64_t first) {
    const size_t mark = static_cast<size_t>(first / kMarkEvery);
    const bool known = marked && mark < marks.size();
    Walk at = known ? list.at(marks[mark]) : list.begin();
    for (int64_t i = known ? first / kMarkEvery * kMarkEvery : 0; i < first; ++i) ++at;
    return at;
  };
  write_each(deck, static_cast<int64_t>(list.size()), start,
             [&](DeckOutput& out, int64_t i, Walk& at, int32_t& s) {
               write(out, *at, i, s);
               ++at;
             }, status, &weight);
}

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
void write_links(DeckOutput& deck, const Model& model, FailureCount& count);

// One load step's table: its points converted to real32, then TBLLD.
void write_table(DeckOutput& deck, const LoadStep& step, StepTables& tables, FailureCount& count);

// The card of each item of a load step, in item order: FORCE with the item's
// values 1 to 6, DISP with its values 1 to 3, or DIRFC with the step's
// directions and the item's value 1.
enum class ItemCard { kForce, kDisp, kDirfc };
void write_step_items(DeckOutput& deck, const LoadStep& step, ItemCard card, FailureCount& count);

// SPLNK and the body cards of the body section (only called when body_flag is
// not 0); `v2` chooses the CBODY form with two reals.
void write_body_section(DeckOutput& deck, const Model& model, bool v2, FailureCount& count);

}  // namespace mkdeck

// Helpers of the reliability suite: scratch directories on the memory file
// system, in-process conversions with their deck and log, and the checks that
// every outcome must pass, whatever the input or the fault.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "convert/pipeline_common.h"
#include "counting_allocator.h"
#include "file_bytes.h"
#include "model/model.h"

namespace mkdeck::reliability {

// A fresh directory (under /dev/shm when it exists, else /tmp), removed with
// its contents on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::set<std::string> names() const;  // the entries, "." and ".." left out
  void clear() const;                   // removes every file in it

 private:
  std::string path_;
};

void put_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The file image of a Model (the model-file writer); fails the test if it
// cannot be encoded.
std::vector<uint8_t> image_of(const Model& m);
// make_box_model(n, solver_type).
Model box_model(int32_t n, int32_t solver_type);

// The descriptors this process holds open (/proc/self/fd).
int open_descriptors();

// A conversion run in-process: the pipeline of `dialect` (0 V1, 1 V2) on the
// file `in`, deck `out`, log `log` (both removed first if they exist).
struct Outcome {
  int result = 0;
  std::string escaped;  // what left the pipeline as an exception, if anything
  int descriptors_left = 0;  // descriptors the run left open (the deck's, say)
  bool deck_exists = false;
  std::string deck;
  std::string log;
};
Outcome convert(int dialect, const std::string& in, const std::string& out, const std::string& log,
                const RunOptions& options = {});
// The same with the counting allocator armed around the pipeline alone
// (fail_at as for arm_allocations); `count` receives what it counted. With
// `existing` the deck file is first written with that text (an old deck that
// the run writes over) instead of being removed.
Outcome convert_armed(int dialect, const std::string& in, const std::string& out,
                      const std::string& log, long fail_at, AllocationCount& count,
                      const std::string* existing = nullptr, const RunOptions& options = {});

// The ways the suite runs each conversion: on the calling thread alone, and
// on three workers with chunks of three cards (so that even small decks are
// rendered in many chunks), each with a name for the failure messages.
struct ThreadSetting {
  std::string name;
  RunOptions options;
};
std::vector<ThreadSetting> thread_settings();

// An old complete deck of `bytes` bytes or a little more (cards that no run
// writes, "STALE...", then END), to be written over.
std::string stale_deck(size_t bytes);
// True when no card of a stale deck is left in `deck`.
bool free_of_stale_cards(const std::string& deck);
// True when the log shows that the deck was opened (or its open tried): the
// count lines come right before the open.
bool deck_was_opened(const std::string& log);

// The deck split into its cards (CR LF taken off).
std::vector<std::string> split_cards(const std::string& deck);
// Cards joined with CR LF after each.
std::string join_cards(const std::vector<std::string>& cards, size_t count);
// How many END cards the deck holds.
size_t end_cards(const std::string& deck);

// What every conversion must satisfy: result 1 or -1; no descriptor left open
// (the deck closed); on 1 a
// deck that ends with its one END card, every card at most 110 characters of
// the deck's alphabet ended by CR LF, and a log that ends with the converter's
// last message; on -1 no END card and an error in the log.
::testing::AssertionResult sound_outcome(const Outcome& o);

// census_mismatch (deck_census.h) for the model in file `in`: "" when the
// deck's cards agree with it.
std::string census_of(const std::string& in, int dialect, const std::string& deck);

// The message texts of the pipelines, as the log holds them (one line end added).
inline const std::string kWriteErrorLine = "\n### ERROR!! ###\nOT-NAME is Write-Error !\n\n";
inline const std::string kCompleteLine = "--- DATA CONVERTER COMPLETE ---\n\n\n";

}  // namespace mkdeck::reliability

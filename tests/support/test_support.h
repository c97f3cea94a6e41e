// Shared helpers of the test suite: scratch directories, whole-file reads,
// decks captured from card writers, and runs of the mkdeck program itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deck/deck_unit.h"
#include "model/model.h"

namespace mkdeck::test {

// Whether a process's peak resident memory measures what the program itself
// takes: not under ThreadSanitizer or AddressSanitizer, which add a shadow of
// every page touched (and AddressSanitizer holds freed blocks in quarantine).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeasured = false;
#else
inline constexpr bool kMemoryMeasured = true;
#endif

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The threads of this process, as the kernel lists them (/proc/self/task).
int threads_now();
// threads_now() once it is `expected`, or as it is after 5 s: a thread that
// has been joined can still be listed for a moment, while the kernel
// finishes its exit (the join wakes as the thread lets go of its memory).
int threads_once(int expected);
void write_file(const std::string& path, const std::string& bytes);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Opens a deck on a scratch file, runs `body` with it, closes the deck and
// returns the bytes of the file. With `workers`, large card families are
// rendered on them in chunks of `chunk_cards` cards.
std::string capture_deck(const std::function<void(DeckUnit&)>& body, Workers* workers = nullptr,
                         int64_t chunk_cards = 0);

// Cards joined with CR LF after each, as a deck holds them.
std::string cards(const std::vector<std::string>& lines);

struct ProcessResult {
  int exit_status = -1;  // as the shell sees it (0..255), -1 if it did not exit
  std::string err;       // standard error
  std::string out;       // standard output
};

// Runs `body` in a forked child process: the child's exit status (body's
// result & 0xff; -1 when it did not exit) and the growth of its peak resident
// memory in kB while `body` ran (-1 when not known).
struct ChildRun {
  int status = -1;
  long growth_kb = -1;
};
ChildRun in_child(const std::function<int()>& body);

// Runs the mkdeck program with `args` in directory `cwd`.
ProcessResult run_mkdeck_program(const std::vector<std::string>& args, const std::string& cwd);

// A whole conversion by the real program: `model` written as m.binp in a scratch
// directory, then `mkdeck m.binp OUT run.log` run there.
struct Conversion {
  ProcessResult process;
  bool deck_exists = false;  // out.inp, the deck when OUT is its default
  std::string deck;
  std::string log;
};
Conversion convert_model(const Model& model, const std::string& out = "out.inp");

}  // namespace mkdeck::test

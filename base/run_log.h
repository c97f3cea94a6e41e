// RunLog is the only way the program reports anything, one object per run.
// The destination is chosen anew for every message: a log name of two or more
// characters means that file (opened, written and closed per message),
// anything shorter the standard error stream (or, for a run inside a library
// caller, the text the caller collects instead). Each message gets one extra
// line end. A log file that cannot be opened drops the message silently, and
// so does a log file that turns out to be the run's model file or a deck being
// written (a deck holds its file's lock while it is written, this run's own
// included).
//
// A log file belongs to one run at a time. The run's first message claims it:
// the file is opened and locked (flock, exclusive) for the whole run, and only
// then emptied. A run that finds its log locked by another run leaves that
// file alone, neither emptied nor written, and its messages go to the
// standard error stream instead. Whatever a run locks as its log, no run can
// open as its deck (a deck is locked the same way), and the other way round.
//
// What a message could not reach is remembered: a message lost for a log file
// (it could not be opened, written, or was the model file or a deck), and the
// first failure message of the run, so that a failed run can still say, in
// one line on the standard error stream, what failed and that its log could
// not be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/file_io.h"

namespace mkdeck {

class RunLog {
 public:
  // The log of a run whose log name is `log_name` (taken over, so that
  // making the log takes no storage). With `collected` given, what would go
  // to the standard error stream is appended to it instead.
  explicit RunLog(std::string&& log_name, std::string* collected = nullptr) noexcept
      : name_(std::move(log_name)), collected_(collected) {}
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  const std::string& name() const { return name_; }
  // Whether the log's name is a file's (two or more characters).
  bool to_file() const { return name_.size() >= 2; }
  // Whether the messages go into the log file: its name is a file's and the
  // file is not another run's log.
  bool into_file() const { return to_file() && !held_elsewhere_; }
  // Whether the log file was found locked by another run (as its log, or as
  // the deck it writes) when the first message came: the messages then go
  // to the standard error stream.
  bool held_elsewhere() const { return held_elsewhere_; }

  // First message of a run: claims the log file, then empties it.
  void start(std::string_view text);
  // Every later message: appends to the log file.
  void write(std::string_view text);
  // A message that says why the run fails: written as write() does, and the
  // first of them kept to be told should the log not hold it.
  void write_failure(std::string_view text);
  // Text for the standard error stream as it stands, without the added line
  // end (the usage lines, the refusals before the log is started).
  void to_standard_error(std::string_view text);

  // The standard error stream takes nothing from this run: it leads to the
  // model file or the deck. Its messages are then dropped as those to a log
  // file that cannot be written.
  void keep_off_standard_error() { standard_error_kept_off_ = true; }
  bool standard_error_kept_off() const { return standard_error_kept_off_; }

  // Whether a message of this run said that the model file is not one (its
  // header, its layout, or a change under the run): the program then points
  // a user at the tool that names the faulty field.
  void note_model_rejected() { model_rejected_ = true; }
  bool model_rejected() const { return model_rejected_; }

  // A file (its device and inode) that no message may go into: the run's
  // model file, and the deck once the run has opened it (also after it is
  // closed). Up to kKeptOff files; more are not kept.
  static constexpr int kKeptOff = 4;
  void keep_off(const FileIdentity& file);

  // Why a message for the log file was lost, the first time one was.
  enum class Loss : uint8_t {
    kNone,
    kSystem,     // the system refused it: `loss_error()` is the errno
    kKeptOff,    // the file is the model file or the deck
    kDeckElsewhere,  // another run is writing the file as its deck
  };
  Loss loss() const { return loss_; }
  int loss_error() const { return loss_error_; }
  // The first failure message of the run, on one line ("" when none came).
  std::string_view failure() const { return {failure_, failure_length_}; }

 private:
  void emit(std::string_view text, bool first);
  void emit_to_file(std::string_view text, bool first);
  void claim();
  void lose(Loss why, int error);
  void keep_failure(std::string_view text);

  std::string name_;
  std::string* collected_;
  FileIdentity kept_[kKeptOff];
  int kept_count_ = 0;
  bool model_rejected_ = false;
  bool standard_error_kept_off_ = false;
  // The log file this run has claimed: the descriptor that holds its lock,
  // and the file's identity.
  int claimed_fd_ = -1;
  FileIdentity claimed_;
  bool held_elsewhere_ = false;
  Loss loss_ = Loss::kNone;
  int loss_error_ = 0;
  char failure_[512] = {};
  size_t failure_length_ = 0;
};

// Replaces the first %s (or %d) of a message template with `value`.
std::string compose(std::string_view message_template, std::string_view value);

}  // namespace mkdeck

// RunLog is the only way the program reports anything, one object per run.
// The destination is chosen anew for every message: a log name of two or more
// characters means that file (opened, written and closed per message),
// anything shorter the standard error stream (or, for a run inside a library
// caller, the text the caller collects instead). Each message gets one extra
// line end. A log file that cannot be opened drops the message silently, and
// so does a log file that turns out to be the run's model file or a deck being
// written (a deck holds its file's lock while it is written, this run's own
// included).
#pragma once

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

  const std::string& name() const { return name_; }
  // Whether messages go to a file (a name of two or more characters).
  bool to_file() const { return name_.size() >= 2; }

  // First message of a run: creates or empties the log file.
  void start(std::string_view text);
  // Every later message: appends to the log file.
  void write(std::string_view text);
  // Text for the standard error stream as it stands, without the added line
  // end (the usage lines, the refusals before the log is started).
  void to_standard_error(std::string_view text);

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

 private:
  void emit(std::string_view text, bool first);
  void emit_to_file(std::string_view text, bool first);

  std::string name_;
  std::string* collected_;
  FileIdentity kept_[kKeptOff];
  int kept_count_ = 0;
  bool model_rejected_ = false;
};

// Replaces the first %s (or %d) of a message template with `value`.
std::string compose(std::string_view message_template, std::string_view value);

}  // namespace mkdeck

// A file that appears only when it is complete: written under a temporary
// name beside its target and renamed into place by commit(), so that a failed
// write leaves no partial file and any earlier file of that name untouched.
// A target that exists and is not a regular file (a device, a pipe) is
// written directly, and a target that is the file standard output goes to
// (/dev/stdout, whatever it is) is written through standard output's own
// descriptor. Nothing written is ever read back.
#pragma once

#include <cstdio>
#include <string>

#include "model/model.h"

namespace mkdeck::binp {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a file not committed is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // 1, or -1 with `error` set ("cannot open OUT for writing").
  int open(const std::string& target, std::string& error);
  std::FILE* file() const { return file_; }
  // Whether the target is where standard output goes (then a command's own
  // report belongs on standard error).
  bool to_standard_output() const { return to_standard_output_; }
  // Flushes and closes the file and puts it in place; 1, or -1 with `error`
  // set ("cannot write OUT"), the temporary file then removed.
  int commit(std::string& error);
  // Leaves the target as it was: a file not committed is removed (as when
  // the OutputFile goes).
  void discard();
  // The error number of the last failure of open or commit.
  int error_number() const { return error_number_; }

 private:
  std::string target_;
  std::string temporary_;  // empty: the target is written directly
  std::FILE* file_ = nullptr;
  bool to_standard_output_ = false;
  int error_number_ = 0;
};

}  // namespace mkdeck::binp

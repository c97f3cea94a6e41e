// A file that appears only when it is complete: written under a temporary
// name beside its target and renamed into place by commit(), so that a failed
// write leaves no partial file and any earlier file of that name untouched.
// A target that exists and is not a regular file (a device, a pipe) is
// written directly, and a target that is the file standard output goes to
// (/dev/stdout, whatever it is) is written through standard output's own
// descriptor. Nothing written is ever read back.
//
// The temporary file is TARGET.tmp.XXXXXX in the target's folder, or the
// short hidden name .binp.XXXXXX there when the long one would be longer than
// the folder's file system allows a name to be (a target name of 245 bytes or
// more); it is made and renamed through the folder's own descriptor, so that
// every name the system can open for writing can be written.
//
// An output that is the same file as one of the command's inputs (by device
// and inode, whatever names lead to it: the same name, a link, /dev/stdout
// when standard output goes to the input) is refused before anything is
// written. Streams are exempt: a terminal, a pipe or a character device read
// from and written to holds no bytes that the output could replace.
//
// Failures say why, in the system's words: "cannot open OUT for writing: No
// such file or directory", "cannot write OUT: No space left on device".
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "base/file_io.h"

namespace mkdeck::binp {

// A file a command reads, which its output must not be.
struct InputFile {
  std::string name;      // as the command was given it
  FileIdentity identity;
  bool known = false;    // identity holds the file's device and inode
  // The file the output was made from may be replaced whole, by rename: the
  // bytes already read stay as they were (a model saved back over the file it
  // was loaded from). Written into in place (through standard output, or a
  // block device), it is refused all the same.
  bool may_be_replaced = false;
};

// The file that `name` leads to now ("-": standard input); known is false
// when there is none.
InputFile input_file(const std::string& name);

// 1 when `target` is none of `inputs`; -1 with `error` set ("the output OUT
// is the same file as the input IN") when it is one of them. OutputFile::open
// decides by this; a command may ask it before a long read, too.
int check_not_an_input(const std::string& target, std::span<const InputFile> inputs, std::string& error);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a file not committed is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // 1; -1 with `error` set when the target is the same file as one of
  // `inputs` (refused(): nothing opened or created), or when it cannot be
  // opened ("cannot open OUT for writing: REASON", error_number() saying why).
  int open(const std::string& target, std::string& error, std::span<const InputFile> inputs = {});
  // Whether the last open refused its target as one of the inputs.
  bool refused() const { return refused_; }
  std::FILE* file() const { return file_; }
  // Whether the target is where standard output goes (then a command's own
  // report belongs on standard error).
  bool to_standard_output() const { return to_standard_output_; }
  // Flushes and closes the file and puts it in place; 1, or -1 with `error`
  // set ("cannot write OUT: REASON"), the temporary file then removed.
  int commit(std::string& error);
  // A write to file() failed, with `error_number` (errno as the failed write
  // left it) saying why: the file is discarded; -1 with `error` set ("cannot
  // write OUT: REASON").
  int fail(int error_number, std::string& error);
  // Leaves the target as it was: a file not committed is removed (as when
  // the OutputFile goes).
  void discard();
  // The error number of the last failure of open, commit or fail.
  int error_number() const { return error_number_; }

 private:
  bool create_temporary(const std::string& target, const struct stat* replaced);
  int failed(int error_number, std::string prefix, std::string& error);

  std::string target_;
  int folder_ = -1;         // the target's folder, while a temporary file is there
  std::string temporary_;   // its name there; empty: the target is written directly
  std::string final_name_;  // the target's name in that folder
  bool armed_ = false;      // the temporary name is where an interrupt finds it
  std::FILE* file_ = nullptr;
  bool to_standard_output_ = false;
  bool refused_ = false;
  int error_number_ = 0;
};

// binp's main calls this first: from then on a temporary file being written
// is removed when SIGINT, SIGTERM or SIGHUP ends the program, which then ends
// as the signal would have ended it (a shell shows 128+N). A signal that was
// ignored when the program started (nohup, a background job) stays ignored.
// Not for programs in which several threads may write files at once (the
// Python module): they never call it, and their OutputFiles leave the one
// place a signal handler can look at alone.
void remove_temporary_file_on_interrupt();

// Ends the program as `signal` ends it by default (a shell shows 128+N), from
// a signal handler too: only async-signal-safe calls.
[[noreturn]] void end_by_signal(int signal);

}  // namespace mkdeck::binp

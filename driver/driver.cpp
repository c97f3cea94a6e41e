#include "driver/driver.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/interruption.h"
#include "base/codes.h"
#include "base/messages.h"
#include "base/run_log.h"
#include "base/storage.h"
#include "base/workers.h"
#include "convert/solv1.h"
#include "convert/solv2.h"
#include "deck/deck_unit.h"
#include "model/header_check.h"

namespace mkdeck {
namespace {

constexpr int kFailure = -1;

// Reads the header: 1 with the dialect word, or -1 after logging the failure.
// A model file that is not a regular file (a pipe, a device) can be read only
// once: when its header passes and names a dialect, the rest of it is read
// here too, into `stream`, and `streamed` is set; the pipeline then loads
// that image instead of opening the file again. A stream that does not begin
// like a model file is not read further.
int check_header(const std::string& in_name, RunLog& log, const RunOptions& options, int32_t& solver_type,
                 ModelFromStream& stream, bool& streamed) {
  streamed = false;
  int fd;
  do {
    fd = ::open(in_name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    log.write_failure(compose(message::kNotExist, in_name));
    return -1;
  }
  unsigned char head[kHeaderCheckBytes];
  const size_t got = read_all(fd, head, sizeof head);
  const HeaderCheck header = mkdeck::check_header(head, got);
  int result = 1;
  if (header.result == HeaderCheck::kNotModelFile) {
    log.note_model_rejected();
    log.write_failure(compose(message::kNotBinp, in_name));
    result = -1;
  } else if (header.result == HeaderCheck::kNoDialect) {
    log.note_model_rejected();
    log.write_failure(compose(message::kNoSolverType, in_name));
    result = -1;
  } else {
    solver_type = header.solver_type;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && kSolverTypes.find(solver_type) != nullptr) {
      streamed = true;
      LoadSeams seams = options.load;
      ModelFileImage::from_stream(fd, head, sizeof head, stream.image, &seams);
    }
  }
  ::close(fd);
  return result;
}

// What a name leads to, found before anything is written: the file's identity
// when it exists (links followed), otherwise the directory it would be created
// in and its last component, after following the symbolic links that lead
// nowhere yet, as creating the file would. Takes no storage.
struct NamedFile {
  struct stat st {};  // when it exists
  bool exists = false;
  bool regular = false;
  FileIdentity file;
  bool directory_exists = false;
  FileIdentity directory;
  char path[4096] = {};   // the name a missing file would be created under
  std::string_view last;  // its last component, a view of `path`
};

// Follows the symbolic links that `f.path` names while they lead to no file,
// as the kernel would when the file is created through them (at most 40).
// False when a name is too long to be a path.
bool follow_dangling_links(NamedFile& f) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link {};
    if (::lstat(f.path, &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    char target[sizeof f.path];
    const ssize_t n = ::readlink(f.path, target, sizeof target - 1);
    if (n <= 0) return true;
    target[n] = '\0';
    if (target[0] == '/') {
      std::memcpy(f.path, target, static_cast<size_t>(n) + 1);
      continue;
    }
    // Relative to the directory the link is in.
    char* slash = std::strrchr(f.path, '/');
    const size_t keep = slash == nullptr ? 0 : static_cast<size_t>(slash - f.path) + 1;
    if (keep + static_cast<size_t>(n) + 1 > sizeof f.path) return false;
    std::memcpy(f.path + keep, target, static_cast<size_t>(n) + 1);
  }
  return true;
}

NamedFile look_up(const std::string& name) {
  NamedFile f;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    f.st = st;
    f.exists = true;
    f.regular = S_ISREG(st.st_mode);
    f.file = identity_of(st);
    return f;
  }
  if (name.size() >= sizeof f.path) return f;  // too long to be a path
  std::memcpy(f.path, name.c_str(), name.size() + 1);
  if (!follow_dangling_links(f)) return f;
  const std::string_view path(f.path);
  const size_t slash = path.rfind('/');
  f.last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The directory's name.
  char directory[sizeof f.path];
  if (slash == std::string_view::npos) {
    std::memcpy(directory, ".", 2);
  } else if (slash == 0) {
    std::memcpy(directory, "/", 2);
  } else {
    std::memcpy(directory, f.path, slash);
    directory[slash] = '\0';
  }
  if (::stat(directory, &st) == 0) {
    f.directory_exists = true;
    f.directory = identity_of(st);
  }
  return f;
}

// Two names of the same file, or of the same file still to be created.
bool same_file(const NamedFile& a, const NamedFile& b) {
  if (a.exists || b.exists) return a.exists && b.exists && a.file == b.file;
  return a.directory_exists && b.directory_exists && a.directory == b.directory && a.last == b.last &&
         !a.last.empty();
}

// A run whose names would write into the model file, or write the deck and the
// log into one regular file: its message (two names in it) for the standard
// error stream.
struct Misuse {
  const char* text = nullptr;  // null: the names are sound
  std::string_view first, second;
};

// Devices named twice (/dev/null as deck and log) are fine.
Misuse misused_names(const std::string& in_name, const std::string& out_name, const std::string& log_name,
                     const NamedFile& model, const NamedFile& deck) {
  if (model.exists && same_file(deck, model)) return {message::kDeckIsModel, out_name, in_name};
  if (log_name.size() < 2) return {};  // messages to the standard error stream
  const NamedFile log = look_up(log_name);
  if (model.exists && same_file(log, model)) return {message::kLogIsModel, log_name, in_name};
  if (same_file(log, deck) && (log.regular || !log.exists)) return {message::kLogIsDeck, log_name, out_name};
  return {};
}

// A message template with its %s filled in by `values` in order, put on the
// standard error stream piece by piece (it needs no storage).
void to_standard_error(RunLog& log, std::string_view text, std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    const size_t at = text.find("%s");
    if (at == std::string_view::npos) break;
    log.to_standard_error(text.substr(0, at));
    log.to_standard_error(value);
    text.remove_prefix(at + 2);
  }
  log.to_standard_error(text);
}

// The message, as the run log writes one to the standard error stream.
void report(const Misuse& m, RunLog& log) {
  to_standard_error(log, m.text, {m.first, m.second});
  log.to_standard_error("\n");
}

// Whether the descriptor leads to the model file or the deck (as they are
// before anything is written). A character device (a terminal, /dev/null)
// holds nothing a run could spoil, and counts as neither.
bool leads_to_model_or_deck(int fd, const NamedFile& model, const NamedFile& deck) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISCHR(st.st_mode)) return false;
  const FileIdentity file = identity_of(st);
  return (model.exists && model.file == file) || (deck.exists && deck.file == file);
}

int run(const std::string& in_name, const std::string& out_name, RunLog& log, const RunOptions& options) {
  const std::string& log_name = log.name();
  const NamedFile model = look_up(in_name);
  const NamedFile deck = look_up(out_name);
  // A standard error stream the run inherited that leads to the model file or
  // the deck (2>>model, 2<>deck) takes nothing, not even a refusal. (The run
  // writes nothing on standard output.)
  if (leads_to_model_or_deck(STDERR_FILENO, model, deck)) log.keep_off_standard_error();
  // Nothing is written, not even the log, when the names would make the run
  // destroy the model file or mix the deck and the log.
  const Misuse misuse = misused_names(in_name, out_name, log_name, model, deck);
  if (misuse.text != nullptr) {
    report(misuse, log);
    return kFailure;
  }
  // The same, should a name be pointed elsewhere during the run: the log
  // drops a message that would go into the model file or a deck (and the
  // pipeline keeps the deck off the model file and the log).
  if (model.exists) log.keep_off(model.file);

  log.start(message::kDataCheckStart);
  int32_t solver_type = 0;
  ModelFromStream stream;
  bool streamed = false;
  if (check_header(in_name, log, options, solver_type, stream, streamed) != 1) return kFailure;
  ModelFromStream* from_stream = streamed ? &stream : nullptr;
  if (stop_requested(options.interruption)) return kFailure;

  if (solver_type == code(SolverType::kV1)) {
    log.write(message::kSolverTypeV1);
  } else if (solver_type == code(SolverType::kV2)) {
    log.write(message::kSolverTypeV2);
  } else {
    log.note_model_rejected();
    log.write_failure(message::kSolverTypeUnknown);
    return kFailure;
  }
  log.write(message::kDataCheckComplete);

  const bool v1 = solver_type == code(SolverType::kV1);
  const int converted = v1 ? write_solv1(in_name.c_str(), out_name.c_str(), log, options, from_stream)
                           : write_solv2(in_name.c_str(), out_name.c_str(), log, options, from_stream);
  if (converted == 1) return 0;
  // A run the caller stopped ends without a word, as a killed run does.
  if (options.interruption == nullptr || !options.interruption->happened()) {
    log.write_failure(v1 ? message::kSolv1Failed : message::kSolv2Failed);
  }
  return kFailure;
}

// While a run goes on, a write to a pipe whose reader has gone (SIGPIPE) or
// beyond the file-size limit (SIGXFSZ) fails (EPIPE, EFBIG) and is reported
// like a full disk, instead of the signal ending the process without a word.
// Both signals are sent to the thread that writes, which is this one (the
// workers it starts only render, and inherit the mask): they are held back
// for it, and any that came are taken before they are let through again. The
// process's own handling of signals is left alone, so that runs may go side
// by side in one process.
class QuietWrites {
 public:
  QuietWrites() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigaddset(&set_, SIGXFSZ);
    held_ = pthread_sigmask(SIG_BLOCK, &set_, &before_) == 0;
  }
  ~QuietWrites() {
    if (!held_) return;
    // Take only what this run held back; what was held before stays pending.
    sigset_t taken;
    sigemptyset(&taken);
    for (int signal : {SIGPIPE, SIGXFSZ}) {
      if (sigismember(&before_, signal) == 0) sigaddset(&taken, signal);
    }
    const timespec now{};
    while (sigtimedwait(&taken, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  QuietWrites(const QuietWrites&) = delete;
  QuietWrites& operator=(const QuietWrites&) = delete;

 private:
  sigset_t set_;
  sigset_t before_;
  bool held_ = false;
};

}  // namespace

RunOptions options_from_environment() {
  RunOptions options;
  // MKDECK_THREADS as every tool reads it; anything but a count leaves the
  // default.
  options.threads = environment_threads();
  return options;
}

namespace {

// The text of an errno value (strerror_r in either of its forms: the GNU one
// gives the text, the XSI one fills the buffer).
[[maybe_unused]] const char* error_text(const char* text, const char*) { return text; }
[[maybe_unused]] const char* error_text(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

// After a failed run whose log file did not take every message (whether or
// not a terminal watches): one line on standard error with the run's failure,
// the log's name and why the log could not be written. Nothing when the
// standard error stream leads to the model file or the deck.
bool tell_the_unlogged_failure(RunLog& log) {
  if (!log.into_file() || log.loss() == RunLog::Loss::kNone) return false;
  char buffer[256] = {};
  const char* why = message::kLogIsModelOrDeck;
  if (log.loss() == RunLog::Loss::kDeckElsewhere) why = message::kLogIsAnotherDeck;
  if (log.loss() == RunLog::Loss::kSystem) why = error_text(strerror_r(log.loss_error(), buffer, sizeof buffer), buffer);
  const std::string_view failure = log.failure().empty() ? message::kUnknownFailure : log.failure();
  to_standard_error(log, message::kLogNotWritten, {failure, log.name(), why});
  return true;
}

// After a failed run whose messages went to a log file, while standard error
// is a terminal (a user watching, not a script): one line that says where the
// reasons are, and, when the model file was rejected, one that names the tool
// that tells which field of it is wrong. The log itself is unchanged.
void point_at_the_log(RunLog& log, const std::string& in_name) {
  if (!log.into_file() || isatty(STDERR_FILENO) != 1) return;
  to_standard_error(log, message::kSeeTheLog, {log.name()});
  if (log.model_rejected()) to_standard_error(log, message::kTryBinpCheck, {in_name});
}

int run_program(int argc, const char* const* argv, const RunOptions& options, std::string* collected,
                bool at_a_terminal, bool* into_log_file) {
  if (into_log_file != nullptr) *into_log_file = false;
  std::string in_name, out_name, log_name;
  int args = argc - 1;
  if (args != 0 && args != 2 && args != 3) {
    RunLog usage(std::string(), collected);
    usage.to_standard_error(message::kUsage);
    return kFailure;
  }
  if (!obtained([&] {
        in_name = args == 0 ? "EXEC.BINP" : argv[1];
        out_name = args == 0 ? "EXEC.INP" : argv[2];
        log_name = args == 0 ? "mkdeck.log" : args == 3 ? argv[3] : "";
      })) {
    return kFailure;  // no storage for the names: nothing can be reported
  }
  RunLog log(std::move(log_name), collected);

  const QuietWrites quiet;
  const int result = run(in_name, out_name, log, options);
  const bool stopped = options.interruption != nullptr && options.interruption->happened();
  if (result != 0 && !stopped) {
    // Told once: where the log could not be written, that says it all.
    if (!tell_the_unlogged_failure(log) && at_a_terminal) point_at_the_log(log, in_name);
  }
  if (into_log_file != nullptr) *into_log_file = log.into_file() && log.loss() == RunLog::Loss::kNone;
  return result;
}

}  // namespace

int run_mkdeck(int argc, const char* const* argv) {
  return run_program(argc, argv, options_from_environment(), nullptr, true, nullptr);
}

int run_mkdeck(int argc, const char* const* argv, const RunOptions& options, std::string* collected,
               bool* into_log_file) {
  return run_program(argc, argv, options, collected, false, into_log_file);
}

}  // namespace mkdeck

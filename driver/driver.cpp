#include "driver/driver.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "convert/pipelines.h"
#include "deck/deck_unit.h"
#include "driver/run_log.h"

namespace mkdeck {
namespace {

constexpr const char* kUsage =
    "### ERROR!! ###\n"
    "   Usage:\n"
    "        mkdeck [IN-FILENAME] [OUT-FILENAME] (option LOG filename)\n"
    "    or  mkdeck\n";

constexpr const char* kNotExist = "\n### ERROR!! ###\nIN-NAME(%s) is not exist !\n";
constexpr const char* kNotBinp = "\n### ERROR!! ###\nIN-NAME(%s) is not [.BINP] format !\n";
constexpr const char* kNoSolverType = "\n### ERROR!! ###\nIN-NAME(%s) is Read-Error(solver_type) !\n";
constexpr int kFailure = -1;

// Reads the header: 1 with the dialect word, or -1 after logging the failure.
int check_header(const std::string& in_name, RunLog& log, int32_t& solver_type) {
  std::FILE* f = std::fopen(in_name.c_str(), "rb");
  if (f == nullptr) {
    log.write(compose(kNotExist, in_name));
    return -1;
  }
  unsigned char magic[8];
  if (std::fread(magic, 1, 8, f) != 8 || std::memcmp(magic, "EXE100", 6) != 0) {
    log.write(compose(kNotBinp, in_name));
    std::fclose(f);
    return -1;
  }
  unsigned char word[4];
  if (std::fread(word, 1, 4, f) != 4) {
    log.write(compose(kNoSolverType, in_name));
    std::fclose(f);
    return -1;
  }
  std::fclose(f);
  uint32_t bits = uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 |
                  uint32_t{word[3]} << 24;
  solver_type = static_cast<int32_t>(bits);
  return 1;
}

// What a name leads to, found before anything is written: the file's identity
// when it exists (links followed), otherwise the directory it would be created
// in and its last component. Takes no storage.
struct NamedFile {
  struct stat st {};  // when it exists
  bool exists = false;
  bool regular = false;
  FileIdentity file;
  bool directory_exists = false;
  FileIdentity directory;
  std::string_view last;  // a view of the name
};

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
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
  const size_t slash = name.rfind('/');
  f.last = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
  // The directory's name, no longer than the system takes a path.
  char directory[4096];
  if (slash == std::string::npos) {
    std::memcpy(directory, ".", 2);
  } else if (slash == 0) {
    std::memcpy(directory, "/", 2);
  } else if (slash < sizeof directory) {
    std::memcpy(directory, name.data(), slash);
    directory[slash] = '\0';
  } else {
    return f;  // too long to be a path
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

constexpr const char* kDeckIsModel = "\n### ERROR!! ###\nOT-NAME(%s) is the same file as IN-NAME(%s) !\n";
constexpr const char* kLogIsModel = "\n### ERROR!! ###\nLOG-NAME(%s) is the same file as IN-NAME(%s) !\n";
constexpr const char* kLogIsDeck = "\n### ERROR!! ###\nLOG-NAME(%s) is the same file as OT-NAME(%s) !\n";

// Devices named twice (/dev/null as deck and log) are fine.
Misuse misused_names(const std::string& in_name, const std::string& out_name, const std::string& log_name,
                     const NamedFile& model) {
  const NamedFile deck = look_up(out_name);
  if (model.exists && same_file(deck, model)) return {kDeckIsModel, out_name, in_name};
  if (log_name.size() < 2) return {};  // messages to the standard error stream
  const NamedFile log = look_up(log_name);
  if (model.exists && same_file(log, model)) return {kLogIsModel, log_name, in_name};
  if (same_file(log, deck) && (log.regular || !log.exists)) return {kLogIsDeck, log_name, out_name};
  return {};
}

// The message, as the run log writes one to the standard error stream, put
// together piece by piece (it needs no storage).
void report(const Misuse& m, RunLog& log) {
  const std::string_view text = m.text;
  const size_t a = text.find("%s");
  const size_t b = text.find("%s", a + 2);
  const std::string_view pieces[] = {text.substr(0, a), m.first, text.substr(a + 2, b - a - 2), m.second,
                                     text.substr(b + 2), "\n"};
  for (std::string_view piece : pieces) log.to_standard_error(piece);
}

int run(const std::string& in_name, const std::string& out_name, RunLog& log, const RunOptions& options) {
  const std::string& log_name = log.name();
  // Nothing is written, not even the log, when the names would make the run
  // destroy the model file or mix the deck and the log.
  const NamedFile model = look_up(in_name);
  const Misuse misuse = misused_names(in_name, out_name, log_name, model);
  if (misuse.text != nullptr) {
    report(misuse, log);
    return kFailure;
  }
  // The same, should a name be pointed elsewhere during the run: the log
  // drops a message that would go into the model file or a deck (and the
  // pipeline keeps the deck off the model file and the log).
  if (model.exists) log.keep_off(model.file.device, model.file.inode);

  log.start("\n--- DATA CHECK START ---\n");
  int32_t solver_type = 0;
  if (check_header(in_name, log, solver_type) != 1) return kFailure;

  if (solver_type == 0) {
    log.write("\n SOLVER-TYPE = V1\n");
  } else if (solver_type == 1) {
    log.write("\n SOLVER-TYPE = V2\n");
  } else {
    log.write("\n### ERROR!! ###\n SOLVER-TYPE = UNKNOWN\n");
    return kFailure;
  }
  log.write("\n--- DATA CHECK COMPLETE ---\n\n");

  if (solver_type == 0) {
    if (write_solv1(in_name.c_str(), out_name.c_str(), log, options) != 1) {
      log.write("\n### ERROR!! ###\n FUNC [write_solv1] failed\n");
      return kFailure;
    }
  } else {
    if (write_solv2(in_name.c_str(), out_name.c_str(), log, options) != 1) {
      log.write("\n### ERROR!! ###\n FUNC [write_solv2] failed\n");
      return kFailure;
    }
  }
  return 0;
}

}  // namespace

RunOptions options_from_environment() {
  RunOptions options;
  // MKDECK_THREADS: a positive decimal count of threads; anything else is
  // ignored and the default taken.
  if (const char* text = std::getenv("MKDECK_THREADS"); text != nullptr) {
    long threads = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, threads);
    if (error == std::errc() && at == end && at != text && threads > 0) {
      options.threads = static_cast<int>(std::min<long>(threads, kMaxThreads));
    }
  }
  return options;
}

int run_mkdeck(int argc, const char* const* argv) {
  return run_mkdeck(argc, argv, options_from_environment(), nullptr);
}

int run_mkdeck(int argc, const char* const* argv, const RunOptions& options, std::string* collected) {
  std::string in_name, out_name, log_name;
  int args = argc - 1;
  if (args != 0 && args != 2 && args != 3) {
    RunLog usage(std::string(), collected);
    usage.to_standard_error(kUsage);
    return kFailure;
  }
  try {
    in_name = args == 0 ? "EXEC.BINP" : argv[1];
    out_name = args == 0 ? "EXEC.INP" : argv[2];
    log_name = args == 0 ? "mkdeck.log" : args == 3 ? argv[3] : "";
  } catch (const std::bad_alloc&) {
    return kFailure;  // no storage for the names: nothing can be reported
  }
  RunLog log(std::move(log_name), collected);

  // A write beyond the file-size limit fails like a full disk (EFBIG) and is
  // reported as such, instead of the signal ending the run without a word.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  const bool ignored = sigaction(SIGXFSZ, &ignore, &before) == 0;

  const int result = run(in_name, out_name, log, options);

  if (ignored) sigaction(SIGXFSZ, &before, nullptr);
  return result;
}

}  // namespace mkdeck

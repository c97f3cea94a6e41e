#include "tools/binp/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace mkdeck::binp {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Where a signal handler finds the temporary file being written: the folder's
// descriptor and the name in it. A handler can reach nothing but a record of
// the whole program, so this is one; it is used only once binp's main has
// turned it on (remove_temporary_file_on_interrupt). The name is written
// before `folder` is set and read only by whoever takes `folder` back, and the
// thread that sets or clears it holds the interrupts off meanwhile.
struct InterruptCleanup {
  std::atomic<bool> on{false};
  std::atomic<int> folder{-1};  // -1: no file to remove
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "taken in a signal handler");
InterruptCleanup interrupt_cleanup;

// The handler: removes the temporary file, then ends the program as the
// signal would have (only async-signal-safe calls).
void remove_and_end(int signal) {
  const int folder = interrupt_cleanup.folder.exchange(-1);
  if (folder >= 0) ::unlinkat(folder, interrupt_cleanup.name, 0);
  end_by_signal(signal);
}

// Holds the interrupts off in this thread while a temporary file comes or
// goes, so that the handler never sees a file it does not know of (when the
// handler is on; otherwise nothing).
class InterruptsHeld {
 public:
  InterruptsHeld() : held_(interrupt_cleanup.on.load(std::memory_order_acquire)) {
    if (!held_) return;
    sigset_t set;
    sigemptyset(&set);
    for (int s : kInterrupts) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~InterruptsHeld() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
  sigset_t before_{};
};

// Tells the handler of the file `name` in `folder`; whether it now knows it
// (not when it is off, or already knows another file).
bool arm(const InterruptsHeld& held, int folder, const std::string& name) {
  if (!held.held() || name.size() > NAME_MAX || interrupt_cleanup.folder.load() != -1) return false;
  std::memcpy(interrupt_cleanup.name, name.c_str(), name.size() + 1);
  interrupt_cleanup.folder.store(folder);
  return true;
}

void disarm(bool& armed) {
  if (armed) interrupt_cleanup.folder.store(-1);
  armed = false;
}

// `n` letters or digits for a temporary name, from the system's random bytes
// (or, when it has none to give, from the clock, the process and `attempt`).
void random_letters(char* at, size_t n, unsigned attempt) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16] = {};
  n = std::min(n, sizeof bytes);
  if (::getentropy(bytes, n) != 0) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                 (attempt * 0x9E3779B97F4A7C15ull);
    for (size_t k = 0; k < n; ++k) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      bytes[k] = static_cast<unsigned char>(x >> 56);
    }
  }
  for (size_t k = 0; k < n; ++k) at[k] = kLetters[bytes[k] % (sizeof kLetters - 1)];
}

// Whether the file `st` describes holds bytes that a write would replace (a
// regular file, a block device), as a stream (a pipe, a terminal) does not.
bool holds_bytes(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode); }

bool is_standard_output(const struct stat& st) {
  struct stat out {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && identity_of(out) == identity_of(st);
}

// The input that the existing target `st` is, when the output may not be it.
const InputFile* input_behind(const struct stat& st, std::span<const InputFile> inputs) {
  if (!holds_bytes(st)) return nullptr;
  const bool by_rename = S_ISREG(st.st_mode) && !is_standard_output(st);
  for (const InputFile& input : inputs) {
    if (!input.known || input.identity != identity_of(st)) continue;
    if (input.may_be_replaced && by_rename) continue;
    return &input;
  }
  return nullptr;
}

std::string refusal(const std::string& target, const InputFile& input) {
  return "the output " + target + " is the same file as " +
         (input.name == "-" ? std::string("standard input") : "the input " + input.name);
}

}  // namespace

InputFile input_file(const std::string& name) {
  InputFile input;
  input.name = name;
  struct stat st {};
  if (name == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(name.c_str(), &st) == 0) {
    input.identity = identity_of(st);
    input.known = true;
  }
  return input;
}

int check_not_an_input(const std::string& target, std::span<const InputFile> inputs, std::string& error) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return 1;
  const InputFile* input = input_behind(st, inputs);
  if (input == nullptr) return 1;
  error = refusal(target, *input);
  return -1;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    InterruptsHeld held;
    ::unlinkat(folder_, temporary_.c_str(), 0);
    disarm(armed_);
    temporary_.clear();
  }
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
}

int OutputFile::failed(int error_number, std::string prefix, std::string& error) {
  error_number_ = error_number;
  discard();
  error = std::move(prefix);
  if (error_number != 0) {
    error += ": ";
    error += std::strerror(error_number);
  }
  return -1;
}

bool OutputFile::create_temporary(const std::string& target, const struct stat* replaced) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  final_name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (final_name_.empty()) {
    errno = EISDIR;
    return false;
  }
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return false;
  long most = ::fpathconf(folder_, _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  if (final_name_.size() > static_cast<size_t>(most)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const std::string suffix = ".tmp.XXXXXX";
  std::string name = final_name_.size() + suffix.size() <= static_cast<size_t>(std::min<long>(most, NAME_MAX))
                         ? final_name_ + suffix
                         : std::string(".binp.XXXXXX");
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    random_letters(name.data() + name.size() - 6, 6, attempt);
    InterruptsHeld held;
    // A new file gets the permissions any new file gets (the system applies
    // the umask); one that replaces a file takes that file's own.
    const int fd = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            replaced != nullptr ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    temporary_ = name;
    armed_ = arm(held, folder_, temporary_);
    if (replaced != nullptr) ::fchmod(fd, replaced->st_mode & 07777);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int why = errno;
      ::close(fd);
      errno = why;
      return false;
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

int OutputFile::open(const std::string& target, std::string& error, std::span<const InputFile> inputs) {
  discard();
  target_ = target;
  to_standard_output_ = false;
  refused_ = false;
  error_number_ = 0;
  const std::string cannot_open = "cannot open " + target + " for writing";
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return failed(errno, cannot_open, error);
  if (exists) {
    if (const InputFile* input = input_behind(st, inputs); input != nullptr) {
      error = refusal(target, *input);
      refused_ = true;
      return -1;
    }
  }
  if (exists && is_standard_output(st)) {
    // Standard output itself (a pipe, a terminal, or a file opened for us):
    // written where the descriptor stands, never reopened by name.
    std::fflush(stdout);
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) {
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) {
        const int why = errno;
        ::close(fd);
        errno = why;
      }
    }
    to_standard_output_ = file_ != nullptr;
  } else if (exists && !S_ISREG(st.st_mode)) {
    file_ = std::fopen(target.c_str(), "wb");
  } else {
    // Beside the target, so that the rename stays within one file system.
    create_temporary(target, exists ? &st : nullptr);
  }
  if (file_ == nullptr) return failed(errno, cannot_open, error);
  return 1;
}

int OutputFile::fail(int error_number, std::string& error) {
  return failed(error_number, "cannot write " + target_, error);
}

int OutputFile::commit(std::string& error) {
  int why = 0;
  bool ok = file_ != nullptr;
  if (ok && std::fflush(file_) != 0) {
    ok = false;
    why = errno;
  } else if (ok && std::ferror(file_)) {
    ok = false;
    why = EIO;  // a write that failed before, not told
  }
  if (file_ != nullptr && std::fclose(file_) != 0 && ok) {
    ok = false;
    why = errno;
  }
  file_ = nullptr;
  if (ok && !temporary_.empty()) {
    InterruptsHeld held;
    if (::renameat(folder_, temporary_.c_str(), folder_, final_name_.c_str()) == 0) {
      disarm(armed_);
      temporary_.clear();
    } else {
      ok = false;
      why = errno;
    }
  }
  if (!ok) return failed(why, "cannot write " + target_, error);
  discard();  // the folder's descriptor
  return 1;
}

void remove_temporary_file_on_interrupt() {
  for (int s : kInterrupts) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (int t : kInterrupts) sigaddset(&action.sa_mask, t);  // one at a time
    ::sigaction(s, &action, nullptr);
  }
  interrupt_cleanup.on.store(true, std::memory_order_release);
}

void end_by_signal(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace mkdeck::binp

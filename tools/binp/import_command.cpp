// binp import: a mesh file made into a model file by the Python module's
// `binp._import_command`, run with the interpreter the module is built for
// (Debian's /usr/bin/python3, which has gmsh and meshio). The module is found
// beside this program: in the build tree, build/python; installed, the Python
// directory under the prefix this program is installed in. The interpreter
// runs isolated (-I: no PYTHON* variables, no user site) and writes no
// bytecode (-B), so nothing in the environment changes which code runs.
//
// binp waits for the interpreter and answers with its status only when the
// command itself said it: the command writes its status to a pipe as its last
// act, and an interpreter that ends otherwise (a library that calls exit, a
// crash, an uncaught exception) is a failure that binp names, never a status
// 1 that would read as "written, with warnings". Ctrl-C and Ctrl-\ reach the
// interpreter from the terminal and binp leaves them to it; SIGTERM and SIGHUP
// sent to binp are passed on to it; an interpreter ended by one of these ends
// binp by the same signal.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tools/binp/binp.h"
#include "tools/binp/exit_status.h"
#include "tools/binp/output_file.h"

extern char** environ;

namespace mkdeck::binp {
namespace {

namespace fs = std::filesystem;

// The folder that holds the `binp` package for this program, or "" when none.
std::string package_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  const fs::path here = self.parent_path();
  const auto has_package = [](const fs::path& folder) {
    std::error_code e;
    return fs::is_regular_file(folder / "binp" / "_import_command.py", e);
  };
  // The build tree: this program is tools/binp/binp there.
  if (fs::equivalent(here, fs::path(BINP_BUILD_DIR), ec) && has_package(BINP_BUILD_PYTHON_DIR)) {
    return BINP_BUILD_PYTHON_DIR;
  }
  // Installed: PREFIX/bin/binp, the package in PREFIX's Python directory.
  if (here.filename() != "bin") return "";
  const fs::path prefix = here.parent_path();
  std::vector<fs::path> candidates;
  if (std::strlen(BINP_PYTHON_INSTALL_DIR) > 0 && fs::path(BINP_PYTHON_INSTALL_DIR).is_relative()) {
    candidates.push_back(prefix / BINP_PYTHON_INSTALL_DIR);
  }
  candidates.push_back(prefix / "lib" / "python3" / "dist-packages");
  for (const fs::directory_entry& entry : fs::directory_iterator(prefix / "lib", ec)) {
    if (entry.path().filename().string().rfind("python3.", 0) == 0) candidates.push_back(entry.path() / "dist-packages");
  }
  for (const fs::path& folder : candidates) {
    if (has_package(folder)) return folder.string();
  }
  return "";
}

// The descriptor on which the command reports its status in the interpreter.
constexpr int kStatusDescriptor = 3;

// The package's folder put in sys.path first, the status descriptor taken,
// the command run with the arguments after them (it flushes what it writes);
// its status is reported as the last act.
constexpr const char* kBootstrap =
    "import os, sys; sys.path.insert(0, sys.argv.pop(1)); done = int(sys.argv.pop(1)); "
    "from binp._import_command import main; status = main(sys.argv[1:]); "
    "os.write(done, b'%d' % status); sys.exit(status)";

constexpr int kPassedOn[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The interpreter binp waits for, where the handler below finds it (0: none).
// A handler can reach nothing but a record of the whole program, so this is
// one; it is set only while the signals it serves are blocked.
std::atomic<pid_t> waited_for{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "taken in a signal handler");

// A signal that another process sent binp goes on to the interpreter; one
// from the terminal (the kernel's) reached the interpreter's process group,
// which is binp's, already.
void pass_on(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code > 0) return;
  const pid_t child = waited_for.load();
  if (child > 0) ::kill(child, signal);
}

// For the life of the interpreter: the signals of kPassedOn handled by
// pass_on, and blocked until the interpreter is known (release).
class SignalsPassedOn {
 public:
  SignalsPassedOn() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kPassedOn) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &mask_before_);
    sigemptyset(&defaults_);
    struct sigaction action {};
    action.sa_sigaction = pass_on;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kPassedOn); ++i) {
      // A signal binp was started ignoring stays ignored, by both.
      if (::sigaction(kPassedOn[i], nullptr, &before_[i]) != 0 || before_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(kPassedOn[i], &action, nullptr);
      sigaddset(&defaults_, kPassedOn[i]);
    }
  }
  ~SignalsPassedOn() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kPassedOn) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waited_for.store(0);
    for (size_t i = 0; i < std::size(kPassedOn); ++i) {
      if (sigismember(&defaults_, kPassedOn[i]) == 1) ::sigaction(kPassedOn[i], &before_[i], nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  }
  SignalsPassedOn(const SignalsPassedOn&) = delete;
  SignalsPassedOn& operator=(const SignalsPassedOn&) = delete;

  // The signals the interpreter starts with as they are by default (binp's
  // handlers would not survive its exec), and the mask it starts with:
  // binp's own, as binp was started.
  const sigset_t& defaults() const { return defaults_; }
  const sigset_t& mask() const { return mask_before_; }

  // The interpreter is `child`: signals held until now reach it.
  void release(pid_t child) {
    waited_for.store(child);
    ::pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  }

 private:
  sigset_t mask_before_{};
  sigset_t defaults_{};
  struct sigaction before_[std::size(kPassedOn)] {};
};

// Both ends of a pipe, closed with it.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// The interpreter started on `words` with the pipe's write end as its
// kStatusDescriptor, the signals of `signals` as they are by default and its
// mask, or the error number.
int spawn(std::vector<std::string>& words, const Pipe& status, const SignalsPassedOn& signals, pid_t& child) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, status.write, kStatusDescriptor);
  ::posix_spawnattr_setsigdefault(&attributes, &signals.defaults());
  ::posix_spawnattr_setsigmask(&attributes, &signals.mask());
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int error = ::posix_spawn(&child, BINP_PYTHON, &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return error;
}

// What the command reported on the pipe once the interpreter has ended ("" if
// nothing).
std::string reported(const Pipe& status) {
  std::string text;
  char piece[16];
  for (;;) {
    const ssize_t n = ::read(status.read, piece, sizeof piece);
    if (n > 0 && text.size() < 64) {
      text.append(piece, static_cast<size_t>(n));
    } else if (n > 0) {
      continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return text;
    }
  }
}

}  // namespace

int run_import(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string folder = package_folder();
  if (folder.empty()) {
    err << "binp import: the Python module binp is not beside this program (it is built when pybind11 is "
           "installed: bash tools/ensure_deps.sh python)\n";
    return kExitFailure;
  }
  // Both ends close on exec; the interpreter gets the write end as
  // kStatusDescriptor (never the same number: dup2 onto itself would leave
  // it to close), and it is read without waiting once the interpreter ended,
  // whatever else it may have passed the pipe to.
  Pipe status;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    err << "binp import: cannot make a pipe: " << std::strerror(errno) << '\n';
    return kExitFailure;
  }
  status.read = ends[0];
  status.write = ends[1];
  if (status.write == kStatusDescriptor) {
    const int moved = ::fcntl(status.write, F_DUPFD_CLOEXEC, kStatusDescriptor + 1);
    if (moved < 0) {
      err << "binp import: cannot make a pipe: " << std::strerror(errno) << '\n';
      return kExitFailure;
    }
    ::close(status.write);
    status.write = moved;
  }
  ::fcntl(status.read, F_SETFL, O_NONBLOCK);

  std::vector<std::string> words = {BINP_PYTHON, "-I", "-B", "-c", kBootstrap, folder,
                                    std::to_string(kStatusDescriptor)};
  words.insert(words.end(), args.begin(), args.end());
  out.flush();
  err.flush();
  int wait_status = 0;
  {
    SignalsPassedOn signals;
    pid_t child = 0;
    if (const int error = spawn(words, status, signals, child); error != 0) {
      err << "binp import: cannot run " << BINP_PYTHON << ": " << std::strerror(error) << '\n';
      return kExitFailure;
    }
    ::close(status.write);
    status.write = -1;
    signals.release(child);
    while (::waitpid(child, &wait_status, 0) < 0) {
      if (errno != EINTR) {
        err << "binp import: cannot wait for " << BINP_PYTHON << ": " << std::strerror(errno) << '\n';
        return kExitFailure;
      }
    }
  }
  const std::string said = reported(status);
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    for (int s : kPassedOn) {
      if (s == signal) end_by_signal(signal);  // as the interpreter ended
    }
    err << "binp import: " << BINP_PYTHON << " ended by signal " << signal << " (" << ::strsignal(signal) << ")";
  } else {
    const int code = WEXITSTATUS(wait_status);
    if (said == std::to_string(code) && (code == kExitOk || code == kExitWarnings || code == kExitFailure)) {
      return code;
    }
    err << "binp import: " << BINP_PYTHON << " ended with exit status " << code;
  }
  if (said.empty()) {
    err << " before the import finished\n";
  } else {
    err << " after the import reported status " << said << '\n';
  }
  return kExitFailure;
}

}  // namespace mkdeck::binp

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
// interpreter from the terminal and binp leaves them to it; SIGINT, SIGQUIT,
// SIGTERM and SIGHUP sent to binp by another process are passed on to it; an
// interpreter ended by one of these ends binp by the same signal.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The signals binp takes one by one (sigwaitinfo) while the interpreter
// runs, blocked from before it starts: its end (SIGCHLD, as by default for
// that time, also when binp was started ignoring it, which would leave no
// status to wait for) and the interrupts of kPassedOn, but for those binp was
// started ignoring, which stay ignored, by both. No handler runs meanwhile.
class Waiting {
 public:
  Waiting() {
    sigemptyset(&waited_);
    sigaddset(&waited_, SIGCHLD);
    for (int s : kPassedOn) {
      struct sigaction now {};
      if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&waited_, s);
    }
    ::pthread_sigmask(SIG_BLOCK, &waited_, &mask_before_);
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    ::sigaction(SIGCHLD, &by_default, &child_before_);
  }
  ~Waiting() {
    ::sigaction(SIGCHLD, &child_before_, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  // The mask the interpreter starts with: binp's, as it was before.
  const sigset_t& mask_before() const { return mask_before_; }

  // Waits for `child` to end and sets its wait status; an interrupt that
  // another process sent binp goes on to it meanwhile (one from the terminal,
  // the kernel's, reached the interpreter's process group, which is binp's,
  // already). 0, or -1 with errno.
  int wait_for(pid_t child, int& wait_status) const {
    for (;;) {
      siginfo_t info{};
      const int signal = ::sigwaitinfo(&waited_, &info);
      if (signal < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (signal != SIGCHLD) {
        if (info.si_code <= 0) ::kill(child, signal);
        continue;
      }
      const pid_t ended = ::waitpid(child, &wait_status, WNOHANG);
      if (ended == child) return 0;
      if (ended < 0 && errno != EINTR) return -1;
    }
  }

 private:
  sigset_t waited_{};
  sigset_t mask_before_{};
  struct sigaction child_before_ {};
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
// kStatusDescriptor and binp's signal mask from before `waiting`, or the
// error number. (Handled signals are as by default after the exec, ignored
// ones stay ignored.)
int spawn(std::vector<std::string>& words, const Pipe& status, const Waiting& waiting, pid_t& child) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, status.write, kStatusDescriptor);
  ::posix_spawnattr_setsigmask(&attributes, &waiting.mask_before());
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;  // the end, or nothing more without waiting
    if (text.size() < 64) text.append(piece, static_cast<size_t>(n));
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
    const Waiting waiting;
    pid_t child = 0;
    if (const int error = spawn(words, status, waiting, child); error != 0) {
      err << "binp import: cannot run " << BINP_PYTHON << ": " << std::strerror(error) << '\n';
      return kExitFailure;
    }
    ::close(status.write);
    status.write = -1;
    if (waiting.wait_for(child, wait_status) != 0) {
      err << "binp import: cannot wait for " << BINP_PYTHON << ": " << std::strerror(errno) << '\n';
      return kExitFailure;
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

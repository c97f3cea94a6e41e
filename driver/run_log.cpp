#include "driver/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace mkdeck {
namespace {

struct KeptOff {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

KeptOff g_model;

bool write_all(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The log file: opened without emptying it, so that it can be looked at before
// anything changes; emptied only for the first message of a run, and only when
// it is a regular file that neither holds the model nor is a deck being written.
void emit_to_file(const std::string& log_name, std::string_view text, bool first) {
  int fd;
  do {
    fd = ::open(log_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;  // dropped without a report; the run goes on
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) ok = !(g_model.known && st.st_dev == g_model.device && st.st_ino == g_model.inode);
  if (ok && S_ISREG(st.st_mode)) {
    // A deck that a run is writing is locked exclusively: a shared lock fails,
    // also for this run's own deck (the lock is the unit's open file's).
    int r;
    do {
      r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    ok = r == 0;
    if (ok && first) ok = ::ftruncate(fd, 0) == 0;
  }
  if (ok && write_all(fd, text.data(), text.size())) write_all(fd, "\n", 1);
  ::close(fd);
}

void emit(const std::string& log_name, std::string_view text, bool first) {
  if (log_name.size() >= 2) {
    emit_to_file(log_name, text, first);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

namespace RunLog {

void start(const std::string& log_name, std::string_view text) { emit(log_name, text, true); }
void write(const std::string& log_name, std::string_view text) { emit(log_name, text, false); }

void keep_off(const struct stat* model) {
  g_model.known = model != nullptr;
  g_model.device = model != nullptr ? model->st_dev : 0;
  g_model.inode = model != nullptr ? model->st_ino : 0;
}

}  // namespace RunLog

std::string compose(std::string_view message_template, std::string_view value) {
  std::string out;
  try {
    size_t at = message_template.find('%');
    if (at == std::string_view::npos || at + 1 >= message_template.size()) {
      return std::string(message_template);
    }
    out.reserve(message_template.size() + value.size());
    out.append(message_template.substr(0, at));
    out.append(value);
    out.append(message_template.substr(at + 2));
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

}  // namespace mkdeck

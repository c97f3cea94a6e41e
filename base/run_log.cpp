#include "base/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "base/storage.h"

namespace mkdeck {
void RunLog::keep_off(const FileIdentity& file) {
  for (int k = 0; k < kept_count_; ++k) {
    if (kept_[k] == file) return;
  }
  if (kept_count_ < kKeptOff) kept_[kept_count_++] = file;
}

// The log file: opened without emptying it, so that it can be looked at before
// anything changes; emptied only for the first message of a run, and only when
// it is a regular file that is none of the files kept off nor a deck being
// written.
void RunLog::emit_to_file(std::string_view text, bool first) {
  int fd;
  do {
    fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;  // dropped without a report; the run goes on
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  for (int k = 0; ok && k < kept_count_; ++k) {
    ok = !(identity_of(st) == kept_[k]);
  }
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

void RunLog::emit(std::string_view text, bool first) {
  if (to_file()) {
    emit_to_file(text, first);
    return;
  }
  if (collected_ != nullptr) {
    // Without storage the message is dropped, as one to a file that cannot
    // be opened is.
    (void)obtained([&] {
      collected_->append(text);
      collected_->push_back('\n');
    });
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void RunLog::start(std::string_view text) { emit(text, true); }
void RunLog::write(std::string_view text) { emit(text, false); }

void RunLog::to_standard_error(std::string_view text) {
  if (collected_ != nullptr) {
    (void)obtained([&] { collected_->append(text); });
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string compose(std::string_view message_template, std::string_view value) {
  std::string out;
  const bool composed = obtained([&] {
    const size_t at = message_template.find('%');
    if (at == std::string_view::npos || at + 1 >= message_template.size()) {
      out.assign(message_template);
      return;
    }
    out.reserve(message_template.size() + value.size());
    out.append(message_template.substr(0, at));
    out.append(value);
    out.append(message_template.substr(at + 2));
  });
  if (!composed) out.clear();
  return out;
}

}  // namespace mkdeck

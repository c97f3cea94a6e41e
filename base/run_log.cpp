#include "base/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/storage.h"

namespace mkdeck {

RunLog::~RunLog() {
  if (claimed_fd_ >= 0) ::close(claimed_fd_);  // the lock goes with it
}

void RunLog::keep_off(const FileIdentity& file) {
  for (int k = 0; k < kept_count_; ++k) {
    if (kept_[k] == file) return;
  }
  if (kept_count_ < kKeptOff) kept_[kept_count_++] = file;
}

void RunLog::lose(Loss why, int error) {
  if (loss_ != Loss::kNone) return;
  loss_ = why;
  loss_error_ = error;
}

// The failure as one line: the message's lines without the blank ones and
// the error banner, joined by "; ".
void RunLog::keep_failure(std::string_view text) {
  if (failure_length_ > 0) return;
  constexpr std::string_view kBanner = "### ERROR!! ###";
  constexpr std::string_view kMark = "### ERROR!! ";
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, kMark.size()) == kMark && line != kBanner) line.remove_prefix(kMark.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line.empty() || line == kBanner) continue;
    const size_t room = sizeof failure_ - failure_length_;
    const size_t joint = failure_length_ > 0 ? 2 : 0;
    if (joint + line.size() > room) break;
    if (joint > 0) std::memcpy(failure_ + failure_length_, "; ", 2);
    std::memcpy(failure_ + failure_length_ + joint, line.data(), line.size());
    failure_length_ += joint + line.size();
  }
}

// Claims the log file for this run before its first message: opened without
// emptying it (and without waiting for a pipe's reader) and, when it is a
// regular file that is none of the files kept off, locked exclusively for the
// whole run. A file another run holds (its log, or its deck) is left alone,
// and this run's messages go to the standard error stream. Anything else is
// left to the messages themselves, which drop what they cannot write.
void RunLog::claim() {
  int fd;
  do {
    fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct stat st {};
  bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  for (int k = 0; ours && k < kept_count_; ++k) {
    ours = !(identity_of(st) == kept_[k]);
  }
  if (ours) {
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
      claimed_fd_ = fd;
      claimed_ = identity_of(st);
      return;
    }
    // Held by another run, as its log or as the deck it is writing (both
    // locks are alike): the file is that run's, and this run's messages go
    // elsewhere.
    held_elsewhere_ = errno == EWOULDBLOCK;
  }
  ::close(fd);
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
  if (fd < 0) {  // dropped without a report; the run goes on
    lose(Loss::kSystem, errno);
    return;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) lose(Loss::kSystem, errno);
  for (int k = 0; ok && k < kept_count_; ++k) {
    ok = !(identity_of(st) == kept_[k]);
    if (!ok) lose(Loss::kKeptOff, 0);
  }
  if (ok && S_ISREG(st.st_mode)) {
    // The file this run has claimed holds its lock: no deck is written into
    // it. Any other is tried with a shared lock, which a deck that a run is
    // writing refuses (also this run's own: the lock is the unit's open
    // file's).
    if (claimed_fd_ < 0 || !(identity_of(st) == claimed_)) {
      int r;
      do {
        r = ::flock(fd, LOCK_SH | LOCK_NB);
      } while (r != 0 && errno == EINTR);
      ok = r == 0;
      if (!ok) lose(errno == EWOULDBLOCK ? Loss::kDeckElsewhere : Loss::kSystem, errno);
    }
    if (ok && first) {
      ok = ::ftruncate(fd, 0) == 0;
      if (!ok) lose(Loss::kSystem, errno);
    }
  }
  if (ok) {
    ok = write_all(fd, text.data(), text.size()) && write_all(fd, "\n", 1);
    // A write that took nothing says nothing of why (a full disk, a file-size
    // limit): errno tells.
    if (!ok) lose(Loss::kSystem, errno);
  }
  ::close(fd);
}

void RunLog::emit(std::string_view text, bool first) {
  if (into_file()) {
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
  if (standard_error_kept_off_) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void RunLog::start(std::string_view text) {
  if (to_file() && claimed_fd_ < 0 && !held_elsewhere_) claim();
  emit(text, true);
}

void RunLog::write(std::string_view text) { emit(text, false); }

void RunLog::write_failure(std::string_view text) {
  keep_failure(text);
  emit(text, false);
}

void RunLog::to_standard_error(std::string_view text) {
  if (collected_ != nullptr) {
    (void)obtained([&] { collected_->append(text); });
    return;
  }
  if (standard_error_kept_off_) return;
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

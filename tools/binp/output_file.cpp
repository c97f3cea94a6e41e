#include "tools/binp/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"

namespace mkdeck::binp {

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int OutputFile::open(const std::string& target, std::string& error) {
  discard();
  target_ = target;
  to_standard_output_ = false;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  struct stat out {};
  if (exists && ::fstat(STDOUT_FILENO, &out) == 0 && identity_of(out) == identity_of(st)) {
    // Standard output itself (a pipe, a terminal, or a file opened for us):
    // written where the descriptor stands, never reopened by name.
    std::fflush(stdout);
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) {
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) ::close(fd);
    }
    to_standard_output_ = file_ != nullptr;
  } else if (exists && !S_ISREG(st.st_mode)) {
    file_ = std::fopen(target.c_str(), "wb");
  } else {
    // Beside the target, so that the rename stays within one file system.
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmp.XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
      temporary_ = name.data();
      // The permissions a new file gets, or those of the file it replaces.
      mode_t mode = 0;
      if (exists) {
        mode = st.st_mode & 07777;
      } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
      }
      ::fchmod(fd, mode);
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) ::close(fd);
    }
  }
  if (file_ == nullptr) {
    error_number_ = errno;
    discard();
    error = "cannot open " + target + " for writing";
    return -1;
  }
  return 1;
}

int OutputFile::commit(std::string& error) {
  errno = 0;
  bool ok = file_ != nullptr && std::fflush(file_) == 0 && !std::ferror(file_);
  if (file_ != nullptr && std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (ok && !temporary_.empty()) {
    ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (ok) temporary_.clear();
  }
  if (!ok) {
    error_number_ = errno;
    discard();
    error = "cannot write " + target_;
    return -1;
  }
  return 1;
}

}  // namespace mkdeck::binp

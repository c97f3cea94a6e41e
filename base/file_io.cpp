/*
 * Retries write, pwrite, read and pread until the whole count moves or a call fails, retrying
 * EINTR and advancing pointer, count and offset by what each call took; both reads share
 * read_through through a one-transfer lambda.
 */
#include "base/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace mkdeck {

bool write_all(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    // A write that takes zero bytes counts as failure, so a file taking nothing cannot spin the
    // loop.
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool write_all_at(int fd, const char* bytes, size_t n, int64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

namespace {

// n bytes through `read_some(to, n, done)` (read or pread), as read_all says.
template <class ReadSome>
size_t read_through(void* to, size_t n, bool* failed, ReadSome read_some) {
  auto* bytes = static_cast<unsigned char*>(to);
  size_t got = 0;
  if (failed != nullptr) *failed = false;
  while (got < n) {
    const ssize_t r = read_some(bytes + got, n - got, got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && failed != nullptr) *failed = true;
    // Zero is end of file: the loop stops with the bytes got and `failed` left false; a failed
    // read stops it likewise but sets `failed`.
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace

size_t read_all(int fd, void* to, size_t n, bool* failed) {
  return read_through(to, n, failed, [&](unsigned char* at, size_t want, size_t) { return ::read(fd, at, want); });
}

size_t read_all_at(int fd, void* to, size_t n, int64_t at, bool* failed) {
  return read_through(to, n, failed, [&](unsigned char* into, size_t want, size_t done) {
    // The offset moves by `done`, so each retry resumes where the last short read ended.
    return ::pread(fd, into, want, static_cast<off_t>(at + static_cast<int64_t>(done)));
  });
}

}  // namespace mkdeck

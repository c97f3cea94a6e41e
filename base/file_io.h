// base/: what every layer of the converter may use, and which uses none of
// them: files as the system knows them, the texts of the messages users see,
// and the run log.
//
// Files: a file's identity (device and inode, whatever names lead to it), and
// reads and writes that go on through short transfers and interruptions.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace mkdeck {

// A file as the file system knows it (device and inode), whatever names lead to it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Writes all n bytes at the descriptor's position, through short writes and
// interruptions; false when the file does not take them.
bool write_all(int fd, const char* bytes, size_t n);

// The same at offset `at`, leaving the descriptor's position alone.
bool write_all_at(int fd, const char* bytes, size_t n, int64_t at);

// Reads up to n bytes at the descriptor's position, through short reads and
// interruptions, until n or the end of the file; the count read. `failed`,
// when given, tells whether a read failed (the count is what came before).
size_t read_all(int fd, void* to, size_t n, bool* failed = nullptr);

// The same at offset `at`, leaving the descriptor's position alone.
size_t read_all_at(int fd, void* to, size_t n, int64_t at, bool* failed = nullptr);

}  // namespace mkdeck

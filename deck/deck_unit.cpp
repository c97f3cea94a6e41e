#include "deck/deck_unit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace mkdeck {
namespace {

constexpr size_t kRecordRoom = static_cast<size_t>(kDeckRecordRoom);

// The deck file is written in blocks of whole cards through a POSIX descriptor;
// every size change of the file goes through that descriptor, so only the file
// that was opened is ever written, cut or extended, whatever happens to its
// name meanwhile.
//
// A regular file that exists already is rewritten in place and cut to the new
// deck's length when the unit closes, rather than emptied when it opens: the
// new deck then goes into the pages the old one holds in memory, and the file
// system does not take the emptied-and-rewritten file for a replacement that it
// must flush when it is closed. Both measured as a large part of a conversion
// that rewrites its deck.
//
// The file never holds an END card anywhere but as the last card of a complete
// deck, whenever the run stops:
// - at the open, a file that ends with an END card (a complete deck, whose only
//   END is its last card) loses those 7 bytes; any other content is of unknown
//   shape and is cut away whole;
// - while the run goes on, the file is new cards followed by old bytes, with no
//   END card among them;
// - the last record is written only after the file has been cut after the cards
//   before it, and its first byte is written last (see put_last_bytes).
// An exclusive lock on the file, taken before anything is changed, keeps a
// second run off the file while one writes it.
struct DeckUnit {
  int fd = -1;
  std::string name;       // the deck's name, to check at the end that it still leads here
  FileIdentity identity;  // of the open file
  bool regular = false;   // a regular file: locked, and cut to `length` at the close
  bool ended = false;     // the last record has been written
  int64_t length = 0;     // bytes of whole cards the file has taken
  int64_t offset = 0;     // where the next write lands
  int64_t size = 0;       // the file's size as far as this unit has set it
  std::vector<char> buffer;
  size_t used = 0;
  long fail_block_in = 0;  // test seam countdowns; 0 = off
  long fail_record_in = 0;
  long size_change_in = 0;
  void (*size_change_hook)() = nullptr;
};

DeckUnit g_unit;

struct KeptOff {
  FileIdentity files[kDeckKeptOff];
  int count = 0;
};

KeptOff g_kept_off;

// The last card of a complete deck: "END  " and its CR LF.
constexpr char kEndCard[] = "END  \r\n";
constexpr int64_t kEndCardBytes = 7;

bool counts_down(long& countdown) {
  if (countdown <= 0) return false;
  return --countdown == 0;
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool kept_off(const FileIdentity& id) {
  for (int k = 0; k < g_kept_off.count; ++k) {
    if (g_kept_off.files[k] == id) return true;
  }
  return false;
}

// Writes all n bytes at the descriptor's position, through short writes and
// interruptions; false when the file does not take them.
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

// The same at a given offset, leaving the descriptor's position alone.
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

void before_size_change() {
  if (g_unit.size_change_hook != nullptr && counts_down(g_unit.size_change_in)) g_unit.size_change_hook();
}

// Sets the size of the open regular file through its descriptor.
bool cut(int64_t target) {
  if (target != g_unit.size) before_size_change();
  int r;
  do {
    r = ::ftruncate(g_unit.fd, static_cast<off_t>(target));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  g_unit.size = target;
  return true;
}

// Writes n bytes at the current position. False when the file does not take them.
bool write_through(const char* bytes, size_t n) {
  if (counts_down(g_unit.fail_block_in)) return false;
  const int64_t end = g_unit.offset + static_cast<int64_t>(n);
  if (g_unit.regular && end > g_unit.size) before_size_change();
  if (!write_all(g_unit.fd, bytes, n)) return false;
  g_unit.offset = end;
  if (end > g_unit.size) g_unit.size = end;
  return true;
}

// Hands the buffered records to the file. False when the file did not take them.
bool write_block() {
  if (g_unit.used == 0) return true;
  size_t n = g_unit.used;
  g_unit.used = 0;
  if (!write_through(g_unit.buffer.data(), n)) return false;
  g_unit.length += static_cast<int64_t>(n);
  return true;
}

// True when the deck's name still leads to the file that was opened (always
// for files that are not regular files: they are never cut).
bool still_named() {
  if (!g_unit.regular) return true;
  struct stat st {};
  return ::stat(g_unit.name.c_str(), &st) == 0 && identity_of(st) == g_unit.identity;
}

// Closes the descriptor (the lock goes with it) and empties the unit; false
// when the close failed. The descriptor is released whatever close says.
bool release() {
  const bool ok = ::close(g_unit.fd) == 0;
  g_unit.fd = -1;
  std::string().swap(g_unit.name);
  g_unit.identity = {};
  g_unit.regular = false;
  g_unit.ended = false;
  g_unit.length = 0;
  g_unit.offset = 0;
  g_unit.size = 0;
  g_unit.used = 0;
  std::vector<char>().swap(g_unit.buffer);
  return ok;
}

// Closes the file; false when buffered data could not be written, the file
// could not be cut to the deck's length, or the close failed. After a failed
// write the file is cut after the last whole card it took: nothing of a card
// that failed, nor of the old file, is left behind.
bool shut() {
  if (g_unit.fd < 0) return false;
  bool ok = write_block();
  if (g_unit.regular && !cut(g_unit.length)) ok = false;
  if (!release()) ok = false;
  return ok;
}

// True when the regular file `path`, which is the open file `id` of `size`
// bytes, ends with an END card. Read through a second descriptor that is
// checked to be the same file; a file that cannot be read counts as not ending
// so.
bool ends_with_end_card(const std::string& path, const FileIdentity& id, int64_t size) {
  if (size < kEndCardBytes) return false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  bool ends = false;
  if (::fstat(fd, &st) == 0 && identity_of(st) == id) {
    char tail[kEndCardBytes];
    size_t got = 0;
    while (got < sizeof tail) {
      const ssize_t r = ::pread(fd, tail + got, sizeof tail - got,
                                static_cast<off_t>(size - kEndCardBytes + static_cast<int64_t>(got)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    ends = got == sizeof tail && std::memcmp(tail, kEndCard, sizeof tail) == 0;
  }
  ::close(fd);
  return ends;
}

// Opens `path` on the unit: the descriptor, its identity, and for a regular
// file the lock and the cut of the old content. False (unit closed, nothing
// changed unless the cut itself failed) when it cannot be had.
bool open_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && !kept_off(identity_of(st));
  const bool regular = ok && S_ISREG(st.st_mode);
  if (regular) {
    // Another run writing this file holds the lock: leave the file alone.
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    // The size as it is under the lock.
    ok = r == 0 && ::fstat(fd, &st) == 0;
  }
  if (!ok) {
    ::close(fd);
    return false;
  }
  g_unit.fd = fd;
  g_unit.identity = identity_of(st);
  g_unit.regular = regular;
  g_unit.ended = false;
  g_unit.length = 0;
  g_unit.offset = 0;
  g_unit.size = regular ? static_cast<int64_t>(st.st_size) : 0;
  g_unit.used = 0;
  if (regular && g_unit.size > 0) {
    const int64_t keep = ends_with_end_card(path, g_unit.identity, g_unit.size) ? g_unit.size - kEndCardBytes : 0;
    if (!cut(keep)) {
      release();
      return false;
    }
  }
  return true;
}

// Writes the last record behind the cards of a regular file that has just been
// cut after them. Its first byte goes in last: until then the record starts
// with a blank, so that a write cut short by a kill never leaves the file
// ending with the start of the record (an END card without its line end).
bool put_last_bytes(const char* record, size_t n) {
  char held[kRecordRoom];
  std::memcpy(held, record, n);
  held[0] = ' ';
  if (!write_through(held, n)) return false;
  return write_all_at(g_unit.fd, record, 1, g_unit.length);
}

}  // namespace

void open_deck(const char* name, int32_t name_length, int32_t& status) {
  status = 0;
  if (g_unit.fd >= 0) shut();
  if (name_length < 0) name_length = 0;
  bool opened = false;
  try {
    std::string path(name, static_cast<size_t>(name_length));
    g_unit.buffer.resize(kDeckBlockSize);
    // A name with a zero byte in it cannot be handed on whole: the file system
    // would see a shorter name, another file. It is not opened.
    if (!path.empty() && path.find('\0') == std::string::npos) {
      opened = open_file(path);
      if (opened) g_unit.name.swap(path);
    }
  } catch (const std::bad_alloc&) {
    // Only the name and the buffer take storage, both before the file is opened.
    opened = false;
  }
  if (!opened) {
    std::vector<char>().swap(g_unit.buffer);
    status = 1;
  }
}

void close_deck(int32_t& status) {
  status = 0;
  if (g_unit.fd >= 0) shut();
}

void finish_deck(int32_t& status) {
  if (g_unit.fd < 0) {
    status = 1;
    return;
  }
  // After the last record the name was checked before it was written.
  const bool named = g_unit.ended || still_named();
  const bool closed = shut();
  status = named && closed ? 0 : 1;
}

void flush_deck(int32_t& status) {
  status = 0;
  if (g_unit.fd < 0) {
    status = 1;
    return;
  }
  if (!write_block()) {
    shut();
    status = 1;
  }
}

bool deck_is_open() { return g_unit.fd >= 0; }

bool deck_put_record(const char* text, int length) {
  if (g_unit.fd < 0) return false;
  if (g_unit.ended || counts_down(g_unit.fail_record_in)) {
    shut();
    return false;
  }
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  if (g_unit.used + n + 2 > g_unit.buffer.size() && !write_block()) {
    shut();
    return false;
  }
  if (n + 2 > g_unit.buffer.size()) {  // longer than a block: straight to the file
    if (!write_through(text, n) || !write_through("\r\n", 2)) {
      shut();
      return false;
    }
    g_unit.length += static_cast<int64_t>(n + 2);
    return true;
  }
  char* p = g_unit.buffer.data() + g_unit.used;
  if (n > 0) std::memcpy(p, text, n);
  p[n] = '\r';
  p[n + 1] = '\n';
  g_unit.used += n + 2;
  if (g_unit.used + kRecordRoom > g_unit.buffer.size() && !write_block()) {
    shut();
    return false;
  }
  return true;
}

bool deck_put_last_record(const char* text, int length) {
  if (g_unit.fd < 0) return false;
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  if (g_unit.ended || n + 2 > kRecordRoom || counts_down(g_unit.fail_record_in)) {
    shut();
    return false;
  }
  char record[kRecordRoom];
  if (n > 0) std::memcpy(record, text, n);
  record[n] = '\r';
  record[n + 1] = '\n';
  bool ok = write_block();
  if (ok && g_unit.regular) {
    ok = still_named() && cut(g_unit.length) && put_last_bytes(record, n + 2);
  } else if (ok) {
    ok = write_through(record, n + 2);
  }
  if (!ok) {
    shut();  // cuts the file after the cards before the record
    return false;
  }
  g_unit.length += static_cast<int64_t>(n + 2);
  g_unit.ended = true;
  return true;
}

bool deck_keep_off(const FileIdentity* files, int count) {
  g_kept_off.count = 0;
  if (count <= 0) return true;
  if (count > kDeckKeptOff) return false;
  for (int k = 0; k < count; ++k) g_kept_off.files[k] = files[k];
  g_kept_off.count = count;
  return true;
}

bool deck_writes_to(const FileIdentity& file) {
  return g_unit.fd >= 0 && g_unit.regular && g_unit.identity == file;
}

void deck_fail_block_write(long k) { g_unit.fail_block_in = k; }
void deck_fail_record(long k) { g_unit.fail_record_in = k; }
void deck_before_size_change(long k, void (*hook)()) {
  g_unit.size_change_in = hook != nullptr ? k : 0;
  g_unit.size_change_hook = hook;
}

}  // namespace mkdeck

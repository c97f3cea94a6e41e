#include "deck/deck_unit.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace mkdeck {
namespace {

constexpr size_t kRecordRoom = 128;  // longest card, its CR LF, and slack

// The deck file is written in blocks of whole cards through an unbuffered
// stream, so that every block is one write to the file.
//
// A regular file that exists already is rewritten in place and cut to the new
// deck's length when the unit closes, rather than emptied when it opens: the
// new deck then goes into the pages the old one holds in memory, and the file
// system does not take the emptied-and-rewritten file for a replacement that it
// must flush when it is closed. Both measured as a large part of a conversion
// that rewrites its deck. Until the close cuts it, the file holds the new cards
// followed by what is left of the old file; the last card of the old file is
// cut off at the open, so that even a run killed before its close never leaves
// a file that ends with an old END card.
struct DeckUnit {
  std::FILE* file = nullptr;
  std::filesystem::path path;  // held from the open, so that the close needs no storage
  bool regular = false;  // a regular file: cut to `length` at the close
  int64_t length = 0;    // bytes of whole blocks the file has taken
  std::vector<char> buffer;
  size_t used = 0;
  long fail_block_in = 0;   // test seam countdowns; 0 = off
  long fail_record_in = 0;
};

DeckUnit g_unit;

// The last card of a complete deck: "END  " and its CR LF.
constexpr int64_t kLastCardBytes = 7;

bool counts_down(long& countdown) {
  if (countdown <= 0) return false;
  return --countdown == 0;
}

// Writes all n bytes, or returns false when the file does not take them.
bool write_through(const char* bytes, size_t n) {
  if (counts_down(g_unit.fail_block_in)) return false;
  return std::fwrite(bytes, 1, n, g_unit.file) == n;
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

// Closes the file; false when buffered data could not be written, the file
// could not be cut to the deck's length, or the close failed. After a failed
// write the file is cut after the last whole block: it ends with a whole card.
bool shut() {
  if (g_unit.file == nullptr) return false;
  bool ok = write_block();
  if (std::fflush(g_unit.file) != 0) ok = false;
  if (g_unit.regular) {
    std::error_code ec;
    std::filesystem::resize_file(g_unit.path, static_cast<std::uintmax_t>(g_unit.length), ec);
    if (ec) ok = false;
  }
  if (std::fclose(g_unit.file) != 0) ok = false;
  g_unit.file = nullptr;
  std::filesystem::path().swap(g_unit.path);
  g_unit.regular = false;
  g_unit.length = 0;
  g_unit.used = 0;
  std::vector<char>().swap(g_unit.buffer);
  return ok;
}

// Opens `path` for writing from its start; null when it cannot be opened.
std::FILE* open_file(const std::filesystem::path& path, bool& regular) {
  std::error_code ec;
  regular = std::filesystem::is_regular_file(path, ec);
  std::FILE* file = regular ? std::fopen(path.c_str(), "r+b") : nullptr;
  if (file == nullptr) {
    regular = false;
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return nullptr;
    regular = std::filesystem::is_regular_file(path, ec);
  }
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
  if (regular && !ec && size > 0) {
    const std::uintmax_t last = static_cast<std::uintmax_t>(kLastCardBytes);
    std::filesystem::resize_file(path, size > last ? size - last : 0, ec);
    if (ec) {
      std::fclose(file);
      return nullptr;
    }
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

void open_deck(const char* name, int32_t name_length, int32_t& status) {
  status = 0;
  if (g_unit.file != nullptr) shut();
  if (name_length < 0) name_length = 0;
  std::FILE* file = nullptr;
  bool regular = false;
  try {
    std::string path(name, static_cast<size_t>(name_length));
    g_unit.buffer.resize(kDeckBlockSize);
    // A name with a zero byte in it cannot be handed on whole: the file system
    // would see a shorter name, another file. It is not opened.
    if (!path.empty() && path.find('\0') == std::string::npos) {
      std::filesystem::path fs_path(path);
      file = open_file(fs_path, regular);
      if (file != nullptr) g_unit.path.swap(fs_path);
    }
  } catch (const std::bad_alloc&) {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr) {
    std::vector<char>().swap(g_unit.buffer);
    status = 1;
    return;
  }
  g_unit.file = file;
  g_unit.regular = regular;
  g_unit.length = 0;
  g_unit.used = 0;
}

void close_deck(int32_t& status) {
  status = 0;
  if (g_unit.file != nullptr) shut();
}

void finish_deck(int32_t& status) {
  status = shut() ? 0 : 1;
}

void flush_deck(int32_t& status) {
  status = 0;
  if (g_unit.file == nullptr) {
    status = 1;
    return;
  }
  if (!write_block()) {
    shut();
    status = 1;
  }
}

bool deck_is_open() { return g_unit.file != nullptr; }

bool deck_put_record(const char* text, int length) {
  if (g_unit.file == nullptr) return false;
  if (counts_down(g_unit.fail_record_in)) {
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

void deck_fail_block_write(long k) { g_unit.fail_block_in = k; }
void deck_fail_record(long k) { g_unit.fail_record_in = k; }

}  // namespace mkdeck

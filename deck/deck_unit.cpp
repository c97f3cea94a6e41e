#include "deck/deck_unit.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace mkdeck {
namespace {

constexpr size_t kRecordRoom = 128;  // longest card, its CR LF, and slack

struct DeckUnit {
  std::FILE* file = nullptr;
  std::vector<char> buffer;
  size_t used = 0;
  long fail_block_in = 0;   // test seam countdowns; 0 = off
  long fail_record_in = 0;
};

DeckUnit g_unit;

bool counts_down(long& countdown) {
  if (countdown <= 0) return false;
  return --countdown == 0;
}

// One write of n bytes to the file (the stream is unbuffered: one system call
// for the lot). False when the file did not take all of them.
bool write_through(const char* bytes, size_t n) {
  if (counts_down(g_unit.fail_block_in)) return false;
  return std::fwrite(bytes, 1, n, g_unit.file) == n;
}

// Hands the buffered records to the file. False when the file did not take them.
bool write_block() {
  if (g_unit.used == 0) return true;
  size_t n = g_unit.used;
  g_unit.used = 0;
  return write_through(g_unit.buffer.data(), n);
}

// Closes the file; false when buffered data could not be written or the close failed.
bool shut() {
  if (g_unit.file == nullptr) return false;
  bool ok = write_block();
  if (std::fclose(g_unit.file) != 0) ok = false;
  g_unit.file = nullptr;
  g_unit.used = 0;
  std::vector<char>().swap(g_unit.buffer);
  return ok;
}

}  // namespace

void open_deck(const char* name, int32_t name_length, int32_t& status) {
  status = 0;
  if (g_unit.file != nullptr) shut();
  if (name_length < 0) name_length = 0;
  try {
    std::string path(name, static_cast<size_t>(name_length));
    g_unit.buffer.resize(kDeckBlockSize);
    // A name with a zero byte in it cannot be handed on whole: the file system
    // would see a shorter name, another file. It is not opened.
    bool usable = !path.empty() && path.find('\0') == std::string::npos;
    g_unit.file = usable ? std::fopen(path.c_str(), "wb") : nullptr;
  } catch (const std::bad_alloc&) {
    g_unit.file = nullptr;
  }
  if (g_unit.file == nullptr) {
    std::vector<char>().swap(g_unit.buffer);
    status = 1;
    return;
  }
  // The unit does its own blocking; the stream passes blocks straight through.
  std::setvbuf(g_unit.file, nullptr, _IONBF, 0);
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

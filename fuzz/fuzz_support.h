// What the fuzz targets share: a scratch directory of their own for the files a
// run reads and writes, whole-file writes (reads come from file_bytes.h), and a
// check that stops the fuzzer with a message (libFuzzer keeps the input that
// made it stop).
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "file_bytes.h"

namespace mkdeck::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "\n*** mkdeck fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

#define MKDECK_FUZZ_CHECK(cond) \
  do {                          \
    if (!(cond)) ::mkdeck::fuzz::fail(#cond); \
  } while (0)

// One directory per fuzzing process, on the memory file system when there is
// one; removed (with what is left in it) when the process ends normally.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch scratch;
    return scratch;
  }
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

  // The names in the directory, "." and ".." left out.
  std::set<std::string> names() const {
    std::set<std::string> out;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.insert(n);
      }
      closedir(d);
    }
    return out;
  }

  // Removes every file in the directory.
  void clear() const {
    for (const std::string& n : names()) unlink((path_ + "/" + n).c_str());
  }

 private:
  Scratch() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string templ = std::string(base) + "/mkdeck-fuzz-XXXXXX";
      if (mkdtemp(templ.data()) != nullptr) {
        path_ = templ;
        break;
      }
    }
    if (path_.empty()) fail("no scratch directory");
  }
  ~Scratch() {
    clear();
    rmdir(path_.c_str());
  }
  std::string path_;
};

inline void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  MKDECK_FUZZ_CHECK(f != nullptr);
  MKDECK_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
  MKDECK_FUZZ_CHECK(std::fclose(f) == 0);
}

inline bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace mkdeck::fuzz

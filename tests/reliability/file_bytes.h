// Whole-file reads for the reliability suite and the fuzz targets, which both
// look at what a run left behind: whether its deck exists, and its bytes.
#pragma once

#include <cstdio>
#include <string>

namespace mkdeck::reliability {

// The whole file; `exists` (when given) tells whether it could be opened.
inline std::string file_bytes(const std::string& path, bool* exists = nullptr) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (exists != nullptr) *exists = f != nullptr;
  if (f == nullptr) return text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

}  // namespace mkdeck::reliability

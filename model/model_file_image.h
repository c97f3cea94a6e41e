// The bytes of one model file, held for as long as a loaded Model views them.
//
// A regular file is mapped read-only, its pages read in ahead. A file that
// cannot be mapped (not a regular file, the mapping refused, or an empty file)
// is read whole into one buffer of its own. On a big-endian host the file is
// always read into a buffer, whose values the loader puts into this host's
// order.
//
// A mapped file that another program cuts shorter while it is mapped would
// raise SIGBUS when a page beyond its new end is read. The image turns that
// into a flag instead: a handler puts zero-filled pages in place of the
// missing ones, so the read gives zeros and the run goes on to report the
// model file as changed (model_file_intact in model/model.h) instead of dying
// without a word. Faults outside the model files' mappings keep their previous
// handling.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mkdeck {

// Test seams of one load: the k-th storage request for a buffer fails (k >= 1,
// counted from when it is set; 0 off), and files are never mapped, so that
// they are read into a buffer.
struct LoadSeams {
  long fail_storage = 0;
  bool refuse_mapping = false;
  // Whether the next storage request may go ahead (it counts one).
  bool storage_allowed() {
    if (fail_storage <= 0) return true;
    return --fail_storage != 0;
  }
};

class ModelFileImage {
 public:
  // Opens `path` and holds its bytes in `image`. 1 done; 0 the file cannot be
  // opened; -1 it cannot be read whole or its storage cannot be obtained.
  static int open(const char* path, std::unique_ptr<ModelFileImage>& image, LoadSeams* seams = nullptr);
  // An image of bytes in memory (copied), as if read from a file.
  static int from_bytes(const void* bytes, size_t size, std::unique_ptr<ModelFileImage>& image,
                        LoadSeams* seams = nullptr);

  ~ModelFileImage();
  ModelFileImage(const ModelFileImage&) = delete;
  ModelFileImage& operator=(const ModelFileImage&) = delete;

  const std::byte* data() const { return data_; }
  // The file's device and inode, as the opened file showed them (not known for
  // an image of bytes in memory).
  bool identified() const { return identified_; }
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }
  uint64_t size() const { return size_; }
  bool mapped() const { return mapped_; }

  // The bytes of a buffer image, for putting them into this host's order (a
  // mapped image is read-only: nullptr).
  std::byte* buffer() { return mapped_ ? nullptr : buffer_.get(); }

  // Whether the file was found changed under the run (cut shorter while mapped,
  // or its records no longer readable as they were when it was loaded).
  bool changed() const { return changed_.load(std::memory_order_relaxed) != 0; }
  void mark_changed() const { changed_.store(1, std::memory_order_relaxed); }

  // An empty image; open and from_bytes make the real ones.
  ModelFileImage() = default;

 private:
  const std::byte* data_ = nullptr;
  uint64_t size_ = 0;
  bool mapped_ = false;
  size_t mapped_length_ = 0;  // bytes of the mapping (whole pages)
  int guard_slot_ = -1;       // its slot among the guarded mappings
  std::unique_ptr<std::byte[]> buffer_;
  bool identified_ = false;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  // Set by any thread reading the model, and by the SIGBUS handler (a
  // lock-free atomic is safe to store to in a handler).
  mutable std::atomic<int> changed_{0};

  friend void guard_mapping(ModelFileImage&);
};


}  // namespace mkdeck

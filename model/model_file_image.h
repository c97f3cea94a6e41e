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
  // The image of a stream (a pipe, a device) open on `fd`, whose first
  // `head_n` bytes, `head`, have been read from it already: the rest is read
  // to its end. 1 done; -1 it cannot be read whole or its storage cannot be
  // obtained. The descriptor is left open.
  static int from_stream(int fd, const void* head, size_t head_n, std::unique_ptr<ModelFileImage>& image,
                         LoadSeams* seams = nullptr);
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

  // Whether the file was found changed under the run: cut shorter while
  // mapped, its records no longer readable as they were when it was loaded,
  // or, for a mapped file, the file system saying it is no longer the file
  // that was mapped (its size, modification or change time differ from those
  // it had when it was opened, as an archiver finds a file "changed as we
  // read it"; a file that only lost or gained a name, such as one replaced by
  // a rename, has not changed). A change that keeps the size and comes within
  // the same tick of the file system's clock as the file's last change
  // cannot be told. A file read into a buffer is the run's own copy: it does
  // not change.
  bool changed() const;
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
  // A mapped file stays open, to ask the file system whether it changed.
  int fd_ = -1;
  struct Stamp {
    int64_t size = 0;
    int64_t modified_s = 0, modified_ns = 0;
    int64_t changed_s = 0, changed_ns = 0;
    uint64_t links = 0;
    // The same content as far as the file system tells: size and
    // modification time, and the change time too unless the file's link
    // count changed (a model replaced by a rename loses its name, which
    // changes its change time but not what the run maps).
    bool same_content(const Stamp& o) const {
      if (size != o.size || modified_s != o.modified_s || modified_ns != o.modified_ns) return false;
      return links != o.links || (changed_s == o.changed_s && changed_ns == o.changed_ns);
    }
  };
  Stamp stamp_;
  // Set by any thread reading the model, and by the SIGBUS handler (a
  // lock-free atomic is safe to store to in a handler).
  mutable std::atomic<int> changed_{0};

  friend void guard_mapping(ModelFileImage&);
};


}  // namespace mkdeck

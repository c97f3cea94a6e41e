/*
 * Builds the byte image of a model file: a regular file on a little-endian host is mapped
 * read-only, and otherwise the bytes are read whole into a buffer, sized from fstat for a regular
 * file or grown by doubling for a stream. Each mapping takes one of sixteen guard slots holding
 * its address range and its image. A process-wide SIGBUS handler looks the faulting address up
 * there, puts zero-filled anonymous pages in place of the missing ones and marks that image
 * changed. A mapped file's descriptor stays open so changed() can compare a fresh fstat stamp with
 * the one taken at open, and the destructor frees the slot before unmapping.
 */
#include "model/model_file_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/file_io.h"
#include "base/storage.h"

namespace mkdeck {
namespace {

// ---------------------------------------------------------------------------
// The SIGBUS guard of the mapped model files. The handler only reads these
// slots (lock-free atomics) and calls mmap, a plain system call.

constexpr int kGuardSlots = 16;

// A slot whose begin is 0 or whose image is null is skipped by the handler; take_slot sets image
// first and guard_mapping sets the range only after mmap succeeds.
struct GuardSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};  // begin + the mapping's whole pages
  std::atomic<const ModelFileImage*> image{nullptr};
};

GuardSlot g_slots[kGuardSlots];
std::atomic<bool> g_guard_installed{false};
// The SIGBUS action that was in place before install_guard; the handler hands every fault outside
// a guarded mapping to it.
struct sigaction g_previous_action;
// Used until install_guard reads the real page size, both to round a fault address down and a
// mapping's length up.
uintptr_t g_page_size = 4096;

void on_sigbus(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardSlot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load();
    const uintptr_t end = slot.end.load();
    const ModelFileImage* image = slot.image.load();
    if (begin == 0 || image == nullptr || address < begin || address >= end) continue;
    // The file was cut shorter: zero-filled pages from the faulting one to
    // the end of the mapping, and the image marked as changed.
    const uintptr_t page = address & ~(g_page_size - 1);
    void* at = reinterpret_cast<void*>(page);
    // MAP_FIXED replaces the file's pages in place, so the retried access reads zeros; end - page
    // is whole pages because mapped_length_ is rounded up to pages.
    if (mmap(at, end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      image->mark_changed();
      return;
    }
    // When the replacement fails, the fault goes on to the previous handling below.
    break;
  }
  // Not a fault of a model file: its previous handling.
  if ((g_previous_action.sa_flags & SA_SIGINFO) != 0 && g_previous_action.sa_sigaction != nullptr) {
    g_previous_action.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous_action.sa_handler != SIG_DFL && g_previous_action.sa_handler != SIG_IGN) {
    g_previous_action.sa_handler(signal);
    return;
  }
  // The default action: the faulting access is made again and ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
}

// Installs the handler once per process; later calls return true at once. SA_NODEFER keeps SIGBUS
// unblocked while the handler runs, so a fault inside it, or inside a previous handler it calls,
// is delivered at once.
bool install_guard() {
  if (g_guard_installed.load()) return true;
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) g_page_size = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = on_sigbus;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &g_previous_action) != 0) return false;
  g_guard_installed.store(true);
  return true;
}

// A free slot, taken; -1 when all are in use.
int take_slot(const ModelFileImage* image) {
  // The compare-exchange on image claims a slot atomically, so two images never share one.
  for (int i = 0; i < kGuardSlots; ++i) {
    const ModelFileImage* expected = nullptr;
    if (g_slots[i].image.compare_exchange_strong(expected, image)) return i;
  }
  return -1;
}

// begin and end are cleared before image, so the handler stops matching the range before the slot
// can be claimed again; -1, a slot never taken, is ignored.
void release_slot(int slot) {
  if (slot < 0) return;
  g_slots[slot].begin.store(0);
  g_slots[slot].end.store(0);
  g_slots[slot].image.store(nullptr);
}

// The most a stream may hold: half the machine's memory, so that an endless
// one (a device, a pipe that never ends) fails instead of taking it all.
uint64_t stream_limit() {
  // With 4 GiB of memory in 4096-byte pages the limit is 2 GiB; when sysconf gives nothing usable
  // it is 4 GiB.
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return uint64_t{1} << 32;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2;
}

// The whole stream of a file whose size is not known beforehand; its first
// `head_n` bytes, already read from it, are `head`.
int64_t read_stream(int fd, std::unique_ptr<std::byte[]>& buffer, LoadSeams& seams, const void* head = nullptr,
                    size_t head_n = 0) {
  // The buffer starts at 64 KiB and doubles when full, for example from 64 KiB to 128 KiB, only
  // while the doubled size stays within stream_limit and the seams allow the request.
  uint64_t capacity = uint64_t{1} << 16;
  uint64_t used = head_n;
  // -2 means storage was refused and -1 a read error; callers treat any negative result as
  // failure.
  if (!seams.storage_allowed()) return -2;
  buffer = std::make_unique_for_overwrite<std::byte[]>(capacity);
  if (head_n > 0) std::memcpy(buffer.get(), head, head_n);
  for (;;) {
    if (used == capacity) {
      if (2 * capacity > stream_limit() || !seams.storage_allowed()) return -2;
      auto larger = std::make_unique_for_overwrite<std::byte[]>(2 * capacity);
      std::memcpy(larger.get(), buffer.get(), used);
      buffer = std::move(larger);
      capacity *= 2;
    }
    const ssize_t r = read(fd, buffer.get() + used, capacity - used);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // End of stream: the byte count read, which may be 0.
    if (r == 0) return static_cast<int64_t>(used);
    used += static_cast<uint64_t>(r);
  }
}

}  // namespace

namespace {

template <class Stamp>
Stamp stamp_of(const struct stat& st) {
  Stamp s;
  s.size = static_cast<int64_t>(st.st_size);
  s.modified_s = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.modified_ns = static_cast<int64_t>(st.st_mtim.tv_nsec);
  s.changed_s = static_cast<int64_t>(st.st_ctim.tv_sec);
  s.changed_ns = static_cast<int64_t>(st.st_ctim.tv_nsec);
  s.links = static_cast<uint64_t>(st.st_nlink);
  return s;
}

}  // namespace

// A flag already set answers without a system call. An image with no descriptor (a buffer) reports
// only that flag. A mapped one is checked with fstat, and a failed fstat or a differing stamp is
// recorded in the flag, so later calls answer at once.
bool ModelFileImage::changed() const {
  if (changed_.load(std::memory_order_relaxed) != 0) return true;
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !stamp_of<Stamp>(st).same_content(stamp_)) {
    mark_changed();
    return true;
  }
  return false;
}

// Publishes the mapping's range in its slot, after which the handler can match faults against it.
void guard_mapping(ModelFileImage& image) {
  const auto begin = reinterpret_cast<uintptr_t>(image.data_);
  g_slots[image.guard_slot_].begin.store(begin);
  g_slots[image.guard_slot_].end.store(begin + image.mapped_length_);
}

int ModelFileImage::open(const char* path, std::unique_ptr<ModelFileImage>& image, LoadSeams* given) {
  LoadSeams none;
  LoadSeams& seams = given != nullptr ? *given : none;
  // Emptied first, so every failure leaves `image` empty.
  image.reset();
  if (path == nullptr) return 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  int result = -1;
  // When obtained reports false, the load counts as failed with -1.
  if (!obtained([&] {
      auto made = std::make_unique<ModelFileImage>();
      // When fstat fails, the image is not identified and the descriptor is read as a stream.
      const bool known = fstat(fd, &st) == 0;
      if (known) {
        made->identified_ = true;
        made->device_ = static_cast<uint64_t>(st.st_dev);
        made->inode_ = static_cast<uint64_t>(st.st_ino);
      }
      if (known && S_ISREG(st.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // Mapping is tried only on a little-endian host, for a non-empty file whose size fits
        // size_t, and only once the guard is installed; every other case reads into a buffer.
        const bool may_map = std::endian::native == std::endian::little && !seams.refuse_mapping &&
                             size > 0 && size <= SIZE_MAX && install_guard();
        // With all sixteen slots in use guard_slot_ stays -1, and the file is read into a buffer
        // instead.
        if (may_map) made->guard_slot_ = take_slot(made.get());
        if (made->guard_slot_ >= 0) {
          // Pages are read in ahead, unless the file has holes: a sparse file
          // that claims far more than it holds is read only where the load goes.
          const bool sparse = static_cast<uint64_t>(st.st_blocks) * 512 < size;
          void* at = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | (sparse ? 0 : MAP_POPULATE),
                          fd, 0);
          if (at != MAP_FAILED) {
            made->data_ = static_cast<const std::byte*>(at);
            made->size_ = size;
            made->mapped_ = true;
            made->fd_ = fd;
            // changed() later compares a fresh stamp with this one, taken from the stat before
            // mapping.
            made->stamp_ = stamp_of<Stamp>(st);
            // Rounds up to whole pages: 5000 bytes with 4096-byte pages gives 8192, so the guard
            // also covers the tail of the last page.
            made->mapped_length_ = static_cast<size_t>((size + g_page_size - 1) & ~(uint64_t{g_page_size} - 1));
            guard_mapping(*made);
            result = 1;
          } else {
            release_slot(made->guard_slot_);
            made->guard_slot_ = -1;
          }
        }
        // Reached when mapping was not tried, had no slot or failed; a size of 0 still gets a
        // one-byte buffer.
        if (result != 1 && seams.storage_allowed()) {
          made->buffer_ = std::make_unique_for_overwrite<std::byte[]>(size > 0 ? size : 1);
          bool failed = false;
          const size_t got = read_all_at(fd, made->buffer_.get(), size, 0, &failed);
          if (!failed) {
            made->data_ = made->buffer_.get();
            // size_ is the count read_all_at reports, not st_size.
            made->size_ = static_cast<uint64_t>(got);
            result = 1;
          }
        }
      } else {
        const int64_t got = read_stream(fd, made->buffer_, seams);
        if (got >= 0) {
          made->data_ = made->buffer_.get();
          made->size_ = static_cast<uint64_t>(got);
          result = 1;
        }
      }
      if (result == 1) {
        // A file read into a buffer must not have changed while it was read.
        struct stat after {};
        // Only a regular file read into a buffer is checked here, by comparing a second stamp with
        // the first; the image is still returned, with its flag set, and a mapped file is watched
        // by changed() instead.
        if (!made->mapped_ && known && S_ISREG(st.st_mode) &&
            (::fstat(fd, &after) != 0 || !stamp_of<Stamp>(after).same_content(stamp_of<Stamp>(st)))) {
          made->mark_changed();
        }
        image = std::move(made);
      }
      })) {
    result = -1;
  }
  // Only a mapped image keeps the descriptor in fd_; every other outcome, failures included,
  // closes it here.
  if (image == nullptr || image->fd_ != fd) ::close(fd);
  return result;
}

int ModelFileImage::from_stream(int fd, const void* head, size_t head_n, std::unique_ptr<ModelFileImage>& image,
                                LoadSeams* given) {
  LoadSeams none;
  LoadSeams& seams = given != nullptr ? *given : none;
  image.reset();
  std::unique_ptr<ModelFileImage> made;
  int64_t got = -1;
  if (!obtained([&] {
        made = std::make_unique<ModelFileImage>();
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
          made->identified_ = true;
          made->device_ = static_cast<uint64_t>(st.st_dev);
          made->inode_ = static_cast<uint64_t>(st.st_ino);
        }
        got = read_stream(fd, made->buffer_, seams, head, head_n);
      }) ||
      got < 0) {
    return -1;
  }
  made->data_ = made->buffer_.get();
  made->size_ = static_cast<uint64_t>(got);
  image = std::move(made);
  return 1;
}

int ModelFileImage::from_bytes(const void* bytes, size_t size, std::unique_ptr<ModelFileImage>& image,
                               LoadSeams* seams) {
  image.reset();
  if (seams != nullptr && !seams->storage_allowed()) return -1;
  std::unique_ptr<ModelFileImage> made;
  if (!obtained([&] {
        made = std::make_unique<ModelFileImage>();
        // A size of 0 still gets a one-byte buffer, and size_ stays 0; such an image has no
        // descriptor, so changed() reports only a flag that was set.
        made->buffer_ = std::make_unique_for_overwrite<std::byte[]>(size > 0 ? size : 1);
      })) {
    return -1;
  }
  if (size > 0) std::memcpy(made->buffer_.get(), bytes, size);
  made->data_ = made->buffer_.get();
  made->size_ = size;
  image = std::move(made);
  return 1;
}

// The slot is released before munmap, so the handler never matches a range that is no longer
// mapped.
ModelFileImage::~ModelFileImage() {
  if (mapped_) {
    release_slot(guard_slot_);
    munmap(const_cast<std::byte*>(data_), mapped_length_);
  }
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace mkdeck

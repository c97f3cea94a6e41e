#include "tools/binp/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "model/layout.h"

namespace mkdeck::binp {

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int OutputFile::open(const std::string& target, std::string& error) {
  discard();
  target_ = target;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    file_ = std::fopen(target.c_str(), "wb");
  } else {
    // Beside the target, so that the rename stays within one file system.
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmp.XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
      temporary_ = name.data();
      // The permissions a new file gets, or those of the file it replaces.
      mode_t mode = 0;
      if (exists) {
        mode = st.st_mode & 07777;
      } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
      }
      ::fchmod(fd, mode);
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) ::close(fd);
    }
  }
  if (file_ == nullptr) {
    discard();
    error = "cannot open " + target + " for writing";
    return -1;
  }
  return 1;
}

int OutputFile::commit(std::string& error) {
  bool ok = file_ != nullptr && std::fflush(file_) == 0 && !std::ferror(file_);
  if (file_ != nullptr && std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (ok && !temporary_.empty()) {
    ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (ok) temporary_.clear();
  }
  if (!ok) {
    discard();
    error = "cannot write " + target_;
    return -1;
  }
  return 1;
}

namespace {

static_assert(std::endian::native == std::endian::little, "values are written as held");

// The writing walk: every present field of the Model, in file order.
class StreamWriter {
 public:
  explicit StreamWriter(std::FILE* out) : out_(out) {}
  bool ok() const { return ok_; }

  template <class F>
  void block(const char*, bool present, F&& body) {
    if (present && ok_) body();
  }
  template <class F>
  void when(bool condition, F&& body) {
    if (condition && ok_) body();
  }
  void magic(const char*, const char (&magic)[8]) { put(magic, 8); }
  template <class T>
  void scalar(const char*, const T& value) {
    put(&value, sizeof value);
  }
  void scalar(const char* name, const int32_t& value, layout::Limit) { scalar(name, value); }
  void count(const char* name, const int32_t& value) { scalar(name, value); }
  template <class T, size_t N>
  void fixed(const char*, const T (&values)[N]) {
    put(values, sizeof values);
  }
  template <class T, size_t N>
  void slots(const char*, const T (&values)[N], layout::Count count) {
    put(values, static_cast<size_t>(std::min<int64_t>(count.values(), N)) * sizeof(T));
  }
  template <class T>
  void array(const char*, const Array<T>& values, layout::Count count) {
    const int64_t n = count.values();
    if (n <= 0) return;
    if (values.size() < static_cast<size_t>(n)) {
      ok_ = false;
      return;
    }
    put(values.bytes(), static_cast<size_t>(n) * sizeof(T));
  }
  template <class R>
  void records(layout::ConstRecords<R> list) {
    const int64_t n = std::max<int32_t>(list.count, 0);
    if (list.list.size() < static_cast<size_t>(n)) {
      ok_ = false;
      return;
    }
    int64_t written = 0;
    for (const R& record : list.list) {
      if (written++ == n || !ok_) break;
      layout::describe(*this, record);
    }
  }

 private:
  void put(const void* bytes, size_t n) {
    if (ok_ && n > 0 && std::fwrite(bytes, 1, n, out_) != n) ok_ = false;
  }

  std::FILE* out_;
  bool ok_ = true;
};

}  // namespace

int write_model_file(const Model& m, std::FILE* out) {
  StreamWriter writer(out);
  layout::describe_model(writer, m);
  return writer.ok() ? 1 : -1;
}

}  // namespace mkdeck::binp

// The model loader: walks the description of the model file (model/layout.h)
// over the file's bytes, checking every field against the bytes left before
// taking it, and makes the Model's arrays and records views of those bytes.
//
// Scalars and the fixed arrays of the control block are copied into the
// Model; arrays become views; a list of records is checked record by record
// and then held as where it starts and how many records it has. The first
// failure stops the load, and the reader keeps where and why.

#include <array>
#include <bit>
#include <new>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/storage.h"
#include "model/binary_reader.h"
#include "model/header_check.h"
#include "model/layout.h"
#include "model/loader.h"
#include "model/model.h"
#include "model/model_file_writer.h"

namespace mkdeck {
namespace {

// Puts n values of `width` bytes at `at` into this host's byte order.
void to_host_order(std::byte* at, int64_t n, size_t width) {
  if constexpr (std::endian::native == std::endian::little) {
    (void)at, (void)n, (void)width;
  } else {
    for (int64_t i = 0; i < n; ++i, at += width) {
      for (size_t k = 0; k < width / 2; ++k) std::swap(at[k], at[width - 1 - k]);
    }
  }
}

// The loading visitor. `buffer` is the image's own bytes when they must be put
// into this host's order as they are read (a big-endian host), else nullptr.
class Loader {
 public:
  Loader(BinaryReader& in, const ModelFileImage* image, std::byte* buffer)
      : in_(in), image_(image), buffer_(buffer) {}

  template <class F>
  void block(const layout::BlockInfo&, const layout::Condition& c, F&& body) {
    if (!in_.failed() && c.holds()) body();
  }

  template <class F>
  void when(const layout::Condition& c, F&& body) {
    if (!in_.failed() && c.holds()) body();
  }

  void magic(const layout::Info& f, char (&magic)[8]) {
    if (in_.read_into(magic, 8, f.name) && !has_magic_prefix(magic, 8)) in_.reject(0, f.name, "bad magic");
  }

  template <class T>
  void scalar(const layout::Info& f, T& value) {
    const int64_t at = in_.offset();
    host_order<T>(1);
    if (in_.read(value, f.name) && depth_ == 0 && read_count_ < read_at_.size()) {
      read_at_[read_count_++] = {&value, at};
    }
  }

  void scalar(const layout::Info& f, int32_t& value, layout::Limit limit) {
    const int64_t at = in_.offset();
    host_order<int32_t>(1);
    if (in_.read(value, f.name) && value > limit.most) {
      in_.reject(at, f.name, std::string(limit.what) + " " + std::to_string(value) + " is above " +
                                 std::to_string(limit.most));
    }
  }

  void count(const layout::Info& f, int32_t& n) {
    host_order<int32_t>(1);
    in_.read_count(n, f.name);
  }

  template <class T, size_t N>
  void fixed(const layout::Info& f, T (&values)[N]) {
    host_order<T>(N);
    in_.read_into(values, N, f.name);
  }

  template <class T, size_t N>
  void slots(const layout::Info& f, T (&values)[N], layout::Count count) {
    host_order<T>(count.values());
    in_.read_into(values, count.values(), f.name);
  }

  template <class T>
  void array(const layout::Info& f, Array<T>& values, layout::Count count) {
    host_order<T>(count.values());
    in_.view_array(values, count.values(), f.name);
  }

  template <class R>
  void records(layout::Records<R> list) {
    if (in_.failed()) return;
    if (list.count < 0) {
      in_.reject(offset_of(&list.count), list.count_name, "negative count");
      return;
    }
    if (!in_.room_for(list.count, record_bytes(R{}), list.list_field)) return;
    const int64_t start = in_.offset();
    ++depth_;
    for (int32_t i = 0; i < list.count && !in_.failed(); ++i) {
      in_.in_record(list.record, int64_t{i} + 1);
      R record{};
      layout::describe(*this, record);
    }
    --depth_;
    if (in_.failed()) return;
    in_.in_record(nullptr, 0);
    list.list = RecordList<R>::view(image_, static_cast<uint64_t>(start), static_cast<size_t>(list.count));
  }

 private:
  // Where the scalar held at `value` was read (a count checked only later).
  int64_t offset_of(const void* value) const {
    for (size_t i = 0; i < read_count_; ++i) {
      if (read_at_[i].first == value) return read_at_[i].second;
    }
    return in_.offset();
  }

  template <class T>
  void host_order(int64_t n) {
    if (buffer_ == nullptr || in_.failed() || n <= 0) return;
    if (n * static_cast<int64_t>(sizeof(T)) > in_.left()) return;  // the read fails as cut short
    to_host_order(buffer_ + in_.offset(), n, sizeof(T));
  }

  BinaryReader& in_;
  const ModelFileImage* image_;
  std::byte* buffer_;
  int depth_ = 0;  // inside a record
  // Where the scalars outside records were read (there are about fifty).
  std::array<std::pair<const void*, int64_t>, 128> read_at_{};
  size_t read_count_ = 0;
};

void fill(LoadDiagnostic* diag, const BinaryReader& in, int result) {
  if (diag == nullptr) return;
  *diag = LoadDiagnostic{};
  if (result == 1) {
    diag->offset = in.offset();
    diag->bytes_left = in.left();
    return;
  }
  diag->offset = in.failed_at();
  diag->field = in.failed_field();
  diag->bytes_needed = in.failed_needed();
  diag->bytes_left = in.failed_left();
  diag->reason = in.failed_reason();
}

}  // namespace

template <class R>
bool read_record(const ModelFileImage& image, uint64_t& offset, R& record) {
  BinaryReader in(image.data(), image.size(), offset);
  Loader loader(in, &image, nullptr);
  layout::describe(loader, record);
  if (in.failed()) return false;
  offset = static_cast<uint64_t>(in.offset());
  return true;
}

template bool read_record(const ModelFileImage&, uint64_t&, TrussTable&);
template bool read_record(const ModelFileImage&, uint64_t&, LoadStep&);
template bool read_record(const ModelFileImage&, uint64_t&, Link&);
template bool read_record(const ModelFileImage&, uint64_t&, ElementGroup&);
template bool read_record(const ModelFileImage&, uint64_t&, Body&);

void note_image_changed(const ModelFileImage& image) { image.mark_changed(); }

int load_model_image(std::unique_ptr<ModelFileImage> image, Model& model, LoadDiagnostic* diag) {
  std::byte* own_order = std::endian::native == std::endian::little ? nullptr : image->buffer();
  BinaryReader in(image->data(), image->size());
  bool loaded = false;
  // Only the account of a failure takes storage (its texts).
  if (!obtained([&] {
        Loader loader(in, image.get(), own_order);
        layout::describe_model(loader, model);
        loaded = !in.failed() && !image->changed();
        // Cut while it was checked: a fault of no one field.
        if (!loaded && !in.failed()) in.fail_here(0, "", "changed while read", 0);
        fill(diag, in, loaded ? 1 : -1);
      })) {
    loaded = false;
  }
  if (!loaded) {
    release_model(model);  // before the image its views read goes
    return -1;
  }
  model.file = ModelFileRef(std::move(image));
  return 1;
}

int load_model(const char* in_name, Model& model) {
  return load_model_diagnosed(in_name, model, nullptr);
}

int load_model(const char* in_name, Model& model, LoadSeams& seams) {
  return load_model_diagnosed(in_name, model, nullptr, &seams);
}

int load_model_diagnosed(const char* in_name, Model& model, LoadDiagnostic* diag, LoadSeams* seams) {
  std::unique_ptr<ModelFileImage> image;
  const int opened = ModelFileImage::open(in_name, image, seams);
  if (opened != 1) {
    if (diag != nullptr) {
      *diag = LoadDiagnostic{};
      diag->reason = opened == 0 ? "cannot open" : "cannot be read";
    }
    if (opened == 0) return 0;
    release_model(model);
    return -1;
  }
  return load_model_image(std::move(image), model, diag);
}

}  // namespace mkdeck

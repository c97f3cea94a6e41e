/*
 * Encodes a Model in the file layout by running layout::describe_model with an Encoder visitor
 * over one of four sinks: one counts bytes, one also notes where each block starts, one appends to
 * a vector and one writes to a FILE. Encoding stops quietly at the first short array or list, and
 * callers learn of it from ok(). encode_model and save_model first size the Model with the
 * counting sink, so a Model that cannot be encoded never touches the vector or the file;
 * write_model_file writes as it encodes.
 */
#include "model/model_file_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/storage.h"
#include "model/layout.h"

namespace mkdeck {
namespace {

// The writing visitor: puts every present field of a const Model to `sink`
// (put(bytes, n), block(name)), little-endian. An array or list that holds
// fewer entries than its count asks for marks the encoding as failed, and
// nothing is read past its end.
template <class Sink>
class Encoder {
 public:
  explicit Encoder(Sink& sink) : sink_(sink) {}
  bool ok() const { return ok_; }

  template <class F>
  void block(const layout::BlockInfo& b, const layout::Condition& c, F&& body) {
    // The sink hears of every block, even an absent one or one after a failure, so BlockSink still
    // lists it.
    sink_.block(b.name);
    if (ok_ && c.holds()) body();
  }

  template <class F>
  void when(const layout::Condition& c, F&& body) {
    if (ok_ && c.holds()) body();
  }

  void magic(const layout::Info&, const char (&magic)[8]) {
    put(reinterpret_cast<const std::byte*>(magic), 8, 1);
  }

  template <class T>
  void scalar(const layout::Info&, const T& value) {
    put(reinterpret_cast<const std::byte*>(&value), 1, sizeof(T));
  }

  void scalar(const layout::Info& f, const int32_t& value, layout::Limit) { scalar(f, value); }
  void count(const layout::Info& f, const int32_t& n) { scalar(f, n); }

  template <class T, size_t N>
  void fixed(const layout::Info&, const T (&values)[N]) {
    put(reinterpret_cast<const std::byte*>(values), N, sizeof(T));
  }

  template <class T, size_t N>
  void slots(const layout::Info&, const T (&values)[N], layout::Count count) {
    // The count is clamped to the slots that exist: nKukan 12 with 11 slots writes 11, and a count
    // of 0 or below writes nothing.
    put(reinterpret_cast<const std::byte*>(values), std::min<int64_t>(count.values(), N), sizeof(T));
  }

  template <class T>
  void array(const layout::Info&, const Array<T>& values, layout::Count count) {
    const int64_t n = count.values();
    // A count of 0 or below writes nothing and is not a failure.
    if (n <= 0) return;
    if (values.size() < static_cast<uint64_t>(n)) {
      ok_ = false;
      return;
    }
    put(values.bytes(), n, sizeof(T));
  }

  template <class R>
  void records(layout::ConstRecords<R> list) {
    // A negative count is taken as 0; a list longer than its count writes only its first n
    // records.
    const int64_t n = std::max<int32_t>(list.count, 0);
    if (list.list.size() < static_cast<uint64_t>(n)) {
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
  // n values of `width` bytes, in the file's (little-endian) order.
  void put(const std::byte* bytes, int64_t n, size_t width) {
    if (!ok_ || n <= 0) return;
    if constexpr (std::endian::native == std::endian::little) {
      sink_.put(bytes, static_cast<size_t>(n) * width);
    } else {
      // On a big-endian host each value's bytes are reversed one value at a time; widths never
      // exceed the 8 bytes of this buffer.
      std::byte value[8];
      for (int64_t i = 0; i < n; ++i, bytes += width) {
        for (size_t k = 0; k < width; ++k) value[k] = bytes[width - 1 - k];
        sink_.put(value, width);
      }
    }
  }

  Sink& sink_;
  bool ok_ = true;
};

struct CountSink {
  int64_t bytes = 0;
  void block(const char*) {}
  void put(const std::byte*, size_t n) { bytes += static_cast<int64_t>(n); }
};

// Counts bytes and notes where each block starts.
struct BlockSink {
  int64_t bytes = 0;
  std::vector<FileBlock> blocks;
  void block(const char* name) {
    // A block's size is known only when the next one starts; file_blocks closes the last one.
    if (!blocks.empty()) blocks.back().size = bytes - blocks.back().start;
    std::string shown = name;
    // Underscores in a layout name are shown as spaces.
    std::replace(shown.begin(), shown.end(), '_', ' ');
    blocks.push_back({shown, bytes, 0});
  }
  void put(const std::byte*, size_t n) { bytes += static_cast<int64_t>(n); }
};

struct VectorSink {
  std::vector<uint8_t>& out;
  void block(const char*) {}
  void put(const std::byte* bytes, size_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
  }
};

struct FileSink {
  std::FILE* file;
  bool written = true;
  void block(const char*) {}
  void put(const std::byte* bytes, size_t n) {
    // After the first short write, the sink writes nothing more and keeps the failure.
    if (written && std::fwrite(bytes, 1, n, file) != n) written = false;
  }
};

template <class Sink>
bool encode(const Model& model, Sink& sink) {
  Encoder<Sink> encoder(sink);
  layout::describe_model(encoder, model);
  return encoder.ok();
}

template <class R>
int64_t bytes_of(const R& record) {
  // Only the record's own fields are counted, not the whole Model.
  CountSink sink;
  Encoder<CountSink> encoder(sink);
  layout::describe(encoder, record);
  return sink.bytes;
}

}  // namespace

int encode_model(const Model& model, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  bool ok = false;
  if (!obtained([&] {
        const int64_t size = model_file_size(model);
        if (size >= 0) {
          // Reserving the whole size keeps the appends from reallocating partway through.
          out.reserve(start + static_cast<size_t>(size));
          VectorSink sink{out};
          ok = encode(model, sink);
        }
      })) {
    ok = false;
  }
  if (!ok) {
    // A failed encoding removes whatever it had appended.
    out.resize(start);
    return -1;
  }
  return 1;
}

int write_model_file(const Model& model, std::FILE* out) {
  FileSink sink{out};
  return encode(model, sink) && sink.written ? 1 : -1;
}

int save_model(const Model& model, const char* path) {
  if (model_file_size(model) < 0) return -1;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return -1;
  // The buffer stays valid for the stream's whole life, because the file is closed before this
  // function returns.
  char buffer[1 << 16];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  const bool written = write_model_file(model, file) == 1;
  // Flush and close are both checked, so an error that shows only when buffered bytes are written
  // still gives -1.
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && flushed && closed ? 1 : -1;
}

int64_t model_file_size(const Model& model) {
  CountSink sink;
  return encode(model, sink) ? sink.bytes : -1;
}

int64_t record_bytes(const TrussTable& table) { return bytes_of(table); }
int64_t record_bytes(const LoadStep& step) { return bytes_of(step); }
int64_t record_bytes(const Link& link) { return bytes_of(link); }
int64_t record_bytes(const ElementGroup& group) { return bytes_of(group); }
int64_t record_bytes(const Body& body) { return bytes_of(body); }

std::vector<FileBlock> file_blocks(const Model& model) {
  BlockSink sink;
  if (!encode(model, sink)) return {};
  if (!sink.blocks.empty()) sink.blocks.back().size = sink.bytes - sink.blocks.back().start;
  return sink.blocks;
}

}  // namespace mkdeck

/*
 * Finds where each block, record and field of a Model's file lies. It walks the layout over the
 * Model with a visitor that reads no bytes and only adds each field's size to a running offset.
 * Every place is passed to the callback before the offset moves past it. A block is reported even
 * when its condition fails; its fields are then skipped.
 */
#include "model/file_map.h"

#include "model/model_file_writer.h"

namespace mkdeck {
namespace {

class Mapper : public layout::FollowsConditions {
 public:
  explicit Mapper(const std::function<void(const FilePlace&)>& each) : each_(each) {}

  template <class F>
  void block(const layout::BlockInfo& b, const layout::Condition& c, F&& body) {
    // Set before the block's own place is built, so the block's entry and all its fields carry it.
    // It is never cleared; the next block overwrites it.
    block_ = &b;
    FilePlace place = here(FilePlace::kBlock);
    each_(place);
    if (c.holds()) body();
  }
  void magic(const layout::Info& f, const char (&)[8]) { field(f, 8, 1); }
  template <class T>
  void scalar(const layout::Info& f, const T&) {
    field(f, 1, sizeof(T));
  }
  void scalar(const layout::Info& f, const int32_t&, layout::Limit) { field(f, 1, 4); }
  void count(const layout::Info& f, const int32_t&) { field(f, 1, 4); }
  template <class T, size_t N>
  void fixed(const layout::Info& f, const T (&)[N]) {
    field(f, N, sizeof(T));
  }
  template <class T, size_t N>
  void slots(const layout::Info& f, const T (&)[N], layout::Count count) {
    // A count above the slots is cut to N: an nKukan of 15 with 11 slots maps 11 values.
    field(f, std::min<int64_t>(count.values(), N), sizeof(T));
  }
  template <class T>
  void array(const layout::Info& f, const Array<T>&, layout::Count count) {
    field(f, count.values(), sizeof(T));
  }
  template <class R>
  void records(layout::ConstRecords<R> list) {
    // A negative count maps no records, and records past the count are not mapped.
    const int64_t n = std::max<int32_t>(list.count, 0);
    int64_t i = 0;
    for (const R& record : list.list) {
      if (i == n) break;
      list_ = list.member;
      record_name_ = list.record;
      record_ = i++;
      FilePlace place = here(FilePlace::kRecord);
      // The record's entry gives its whole size, but the offset moves only as its fields are
      // described below, so its bytes are counted once.
      place.bytes = record_bytes(record);
      each_(place);
      layout::describe(*this, record);
    }
    list_ = nullptr;
    record_name_ = nullptr;
    record_ = -1;
  }

 private:
  FilePlace here(FilePlace::Kind kind) const {
    FilePlace p;
    p.kind = kind;
    p.block = block_;
    p.list = list_;
    p.record_name = record_name_;
    p.record = record_;
    p.offset = offset_;
    return p;
  }

  void field(const layout::Info& f, int64_t values, int64_t width) {
    FilePlace p = here(FilePlace::kField);
    p.field = &f;
    // A negative count maps no values and no bytes, so the offset never goes back; 3 values of
    // width 4 take 12 bytes.
    p.values = std::max<int64_t>(values, 0);
    p.bytes = p.values * width;
    each_(p);
    offset_ += p.bytes;
  }

  // Held by reference: the callback must outlive the Mapper, as it does inside map_file.
  const std::function<void(const FilePlace&)>& each_;
  const layout::BlockInfo* block_ = nullptr;
  const char* list_ = nullptr;
  const char* record_name_ = nullptr;
  int64_t record_ = -1;
  int64_t offset_ = 0;
};

}  // namespace

void map_file(const Model& m, const std::function<void(const FilePlace&)>& each) {
  Mapper mapper(each);
  layout::describe_model(mapper, m);
}

}  // namespace mkdeck

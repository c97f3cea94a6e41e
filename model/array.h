// The two kinds of storage a Model's fields live in.
//
// Array<T>: the values of one array field. A loaded Model's arrays are views of
// the model file's bytes (the file is mapped or read whole once; see
// model/model_file_image.h); a Model built in memory (tests, tools, the
// benchmark's box models) gives each array storage of its own. Values are read
// through memcpy, so an 8-byte real may sit at any multiple of 4 in the file.
// Copying an Array copies its values into storage of its own, so a copy of a
// Model never views another Model's file.
//
// RecordList<R>: a list of variable-size records (load steps, links, groups,
// truss tables, bodies). A loaded Model holds only where the list starts in the
// file and how many records it has: each record is read again, as a small view,
// when the list is walked, so a list takes no memory per record. A Model built
// in memory holds the records themselves.
//
// Both are read-only through const access; the building operations (assign,
// push_back, edit, ...) first give the field storage of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "base/packed.h"

namespace mkdeck {

class ModelFileImage;

template <class T>
class Array {
 public:
  using value_type = T;

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;
    iterator() = default;
    iterator(const std::byte* at) : at_(at) {}  // NOLINT
    T operator*() const { return Packed<T>(at_)[0]; }
    T operator[](difference_type k) const { return *(*this + k); }
    iterator& operator++() { at_ += sizeof(T); return *this; }
    iterator operator++(int) { iterator old = *this; ++*this; return old; }
    iterator& operator--() { at_ -= sizeof(T); return *this; }
    iterator& operator+=(difference_type k) { at_ += k * static_cast<difference_type>(sizeof(T)); return *this; }
    iterator& operator-=(difference_type k) { return *this += -k; }
    friend iterator operator+(iterator it, difference_type k) { return it += k; }
    friend iterator operator-(iterator it, difference_type k) { return it -= k; }
    friend difference_type operator-(iterator a, iterator b) {
      return (a.at_ - b.at_) / static_cast<difference_type>(sizeof(T));
    }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
    friend auto operator<=>(iterator a, iterator b) { return a.at_ <=> b.at_; }

   private:
    const std::byte* at_ = nullptr;
  };

  Array() = default;
  Array(std::initializer_list<T> values) : owned_(values) {}
  Array(std::vector<T> values) : owned_(std::move(values)) {}  // NOLINT

  // A view of n values stored at `bytes`, which outlive the Array.
  static Array view(const std::byte* bytes, size_t n) {
    Array a;
    a.view_ = bytes;
    a.view_size_ = n;
    return a;
  }

  // A copy holds its own values.
  Array(const Array& o) : owned_(o.begin(), o.end()) {}
  Array(Array&& o) noexcept
      : owned_(std::move(o.owned_)), view_(std::exchange(o.view_, nullptr)),
        view_size_(std::exchange(o.view_size_, 0)) {}
  Array& operator=(const Array& o) {
    if (this != &o) {
      std::vector<T> copy(o.begin(), o.end());
      owned_.swap(copy);
      view_ = nullptr;
      view_size_ = 0;
    }
    return *this;
  }
  Array& operator=(Array&& o) noexcept {
    if (this != &o) {
      owned_ = std::move(o.owned_);
      view_ = std::exchange(o.view_, nullptr);
      view_size_ = std::exchange(o.view_size_, 0);
    }
    return *this;
  }
  Array& operator=(std::initializer_list<T> values) { return *this = Array(values); }
  Array& operator=(std::vector<T> values) { return *this = Array(std::move(values)); }

  size_t size() const { return view_ != nullptr ? view_size_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  // True when the values are storage of the Array's own (not a view of a file).
  bool owns_values() const { return view_ == nullptr; }

  T operator[](size_t i) const { return Packed<T>(bytes())[i]; }
  iterator begin() const { return iterator(bytes()); }
  iterator end() const { return iterator(bytes() + size() * sizeof(T)); }
  Packed<T> packed() const { return Packed<T>(bytes()); }
  const std::byte* bytes() const {
    return view_ != nullptr ? view_ : reinterpret_cast<const std::byte*>(owned_.data());
  }

  // The values as an ordinary pointer, for the 4-byte types, which are always
  // aligned in the model file (every field starts at a multiple of 4).
  const T* data() const
    requires(alignof(T) <= 4)
  {
    return reinterpret_cast<const T*>(bytes());
  }

  // Building: the values become storage of the Array's own.
  std::vector<T>& edit() {
    if (view_ != nullptr) {
      std::vector<T> copy(begin(), end());
      owned_.swap(copy);
      view_ = nullptr;
      view_size_ = 0;
    }
    return owned_;
  }
  void assign(size_t n, const T& value) { edit().assign(n, value); }
  void assign(std::initializer_list<T> values) { edit().assign(values); }
  template <class It>
  void assign(It first, It last) {
    edit().assign(first, last);
  }
  void resize(size_t n) { edit().resize(n); }
  void resize(size_t n, const T& value) { edit().resize(n, value); }
  void push_back(const T& value) { edit().push_back(value); }
  void reserve(size_t n) { edit().reserve(n); }
  template <class It>
  void append(It first, It last) {
    std::vector<T>& v = edit();
    v.insert(v.end(), first, last);
  }
  // Empties the Array and gives back any storage it holds.
  void clear() {
    std::vector<T>().swap(owned_);
    view_ = nullptr;
    view_size_ = 0;
  }

 private:
  std::vector<T> owned_;
  const std::byte* view_ = nullptr;  // set: the values are a view of these bytes
  size_t view_size_ = 0;
};

// Reads the record that starts at `offset` in the image into `record` (a view)
// and moves `offset` past it; false when the image no longer holds a whole
// record there (the file changed under the run). Defined with the loader for
// each record type.
template <class R>
bool read_record(const ModelFileImage& image, uint64_t& offset, R& record);

// Marks the image as changed under the run (see model_file_image.h).
void note_image_changed(const ModelFileImage& image);

template <class R>
class RecordList {
 public:
  // Walks the records: a view's records are read one at a time into the
  // iterator, so a reference to one is valid until the iterator moves on.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = R;
    using difference_type = std::ptrdiff_t;
    using pointer = const R*;
    using reference = const R&;

    iterator() = default;
    const R& operator*() const { return list_->image_ != nullptr ? current_ : list_->owned_[index_]; }
    // Where the walk stands, to start another walk there (at()).
    struct Position {
      size_t index = 0;
      uint64_t offset = 0;
    };
    Position position() const { return {index_, current_offset_}; }
    const R* operator->() const { return &**this; }
    iterator& operator++() {
      ++index_;
      load();
      return *this;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class RecordList;
    iterator(const RecordList* list, size_t index) : list_(list), index_(index) {
      if (list_->image_ != nullptr) {
        offset_ = list_->offset_;
        current_offset_ = offset_;
        load();
      }
    }
    iterator(const RecordList* list, Position at) : list_(list), index_(at.index), offset_(at.offset) {
      load();
    }
    void load() {
      current_offset_ = offset_;
      if (list_->image_ == nullptr || index_ >= list_->count_) return;
      current_ = R{};
      if (!read_record(*list_->image_, offset_, current_)) {
        note_image_changed(*list_->image_);
        current_ = R{};
        index_ = list_->count_;  // the walk ends here
      }
    }
    const RecordList* list_ = nullptr;
    size_t index_ = 0;
    uint64_t offset_ = 0;          // where the next record starts
    uint64_t current_offset_ = 0;  // where the current one starts
    R current_{};
  };

  RecordList() = default;
  RecordList(std::initializer_list<R> records) : owned_(records) {}
  RecordList(std::vector<R> records) : owned_(std::move(records)) {}  // NOLINT

  // `count` records stored one after another from `offset` of `image`.
  static RecordList view(const ModelFileImage* image, uint64_t offset, size_t count) {
    RecordList list;
    list.image_ = image;
    list.offset_ = offset;
    list.count_ = count;
    return list;
  }

  // A copy holds its own records (and they their own values).
  RecordList(const RecordList& o) : owned_(o.begin(), o.end()) {}
  RecordList(RecordList&& o) noexcept
      : owned_(std::move(o.owned_)), image_(std::exchange(o.image_, nullptr)),
        offset_(std::exchange(o.offset_, 0)), count_(std::exchange(o.count_, 0)) {}
  RecordList& operator=(const RecordList& o) {
    if (this != &o) *this = RecordList(o);
    return *this;
  }
  RecordList& operator=(RecordList&& o) noexcept {
    if (this != &o) {
      owned_ = std::move(o.owned_);
      image_ = std::exchange(o.image_, nullptr);
      offset_ = std::exchange(o.offset_, 0);
      count_ = std::exchange(o.count_, 0);
    }
    return *this;
  }

  size_t size() const { return image_ != nullptr ? count_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }
  // A walk from a position another walk of this list stood at.
  iterator at(typename iterator::Position position) const { return iterator(this, position); }
  bool owns_records() const { return image_ == nullptr; }
  // A copy of record i (0-based), walking the list up to it; an empty record
  // past the end.
  R at(size_t i) const {
    size_t k = 0;
    for (const R& record : *this) {
      if (k++ == i) return record;
    }
    return R{};
  }

  // Building: the records become records of the list's own.
  std::vector<R>& edit() {
    if (image_ != nullptr) {
      std::vector<R> copy(begin(), end());
      owned_.swap(copy);
      image_ = nullptr;
      offset_ = 0;
      count_ = 0;
    }
    return owned_;
  }
  void push_back(R record) { edit().push_back(std::move(record)); }
  void resize(size_t n) { edit().resize(n); }
  void clear() {
    std::vector<R>().swap(owned_);
    image_ = nullptr;
    offset_ = 0;
    count_ = 0;
  }

 private:
  std::vector<R> owned_;
  const ModelFileImage* image_ = nullptr;  // set: the records are read from this image
  uint64_t offset_ = 0;
  size_t count_ = 0;
};

}  // namespace mkdeck

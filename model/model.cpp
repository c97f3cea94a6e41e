// The Model's life: made empty, released, built record by record in memory.

#include "model/model.h"

#include <new>
#include <stdexcept>

#include "base/storage.h"
#include "model/layout.h"
#include "model/model_file_image.h"

namespace mkdeck {
namespace {

// Walks every field, present or not, and empties each array and list.
struct Releaser : layout::SeesEveryField, layout::SkipsValues {
  template <class T>
  void array(const layout::Info&, Array<T>& values, layout::Count) {
    values.clear();
  }
  template <class R>
  void records(layout::Records<R> list) {
    list.list.clear();
  }
};

// Replaces `list` by `count` fresh records; the list's count is set only on
// success. A count of 0 empties the list without obtaining storage.
template <class Record>
int alloc_list(RecordList<Record>& list, int32_t& list_count, int32_t count) {
  if (count < 0) return -1;
  if (count == 0) {
    list.clear();
    list_count = 0;
    return 1;
  }
  if (!obtained([&] { list = RecordList<Record>(std::vector<Record>(static_cast<size_t>(count))); })) return -1;
  list_count = count;
  return 1;
}

}  // namespace

float item_value(const LoadStep& step, int value, size_t item) {
  const Array<float>* const values[6] = {&step.item_val1, &step.item_val2, &step.item_val3,
                                         &step.item_val4, &step.item_val5, &step.item_val6};
  if (value < 1 || value > 6) return 0.0f;
  if (step.kind == 2 && !(value == 1 && item == 0)) return 0.0f;
  if (step.kind == 3 && value != 1) return 0.0f;
  const Array<float>& array = *values[value - 1];
  return item < array.size() ? array[item] : 0.0f;
}

void init_model(Model& model) {
  release_model(model);
  model.nTruss = 0;
  model.nTrussTable = 0;
  model.nLoadStep = 0;
  model.nLink = 0;
  model.nGroup = 0;
  model.nBody = 0;
}

void release_model(Model& model) {
  Releaser releaser;
  layout::describe_model(releaser, model);
  model.nTrussTable = 0;
  model.file.reset();  // after every view of it has gone
}

// A fresh LoadStep has kind 0, both dir values 0 and every array empty.
int alloc_load_steps(Model& model, int32_t count) {
  return alloc_list(model.load_steps, model.nLoadStep, count);
}

int alloc_links(Model& model, int32_t count) { return alloc_list(model.links, model.nLink, count); }

int alloc_groups(Model& model, int32_t count) {
  return alloc_list(model.groups, model.nGroup, count);
}

bool model_file_intact(const Model& model) {
  const ModelFileImage* image = model.file.get();
  return image == nullptr || !image->changed();
}

}  // namespace mkdeck

// The Model's life: made empty and released; the values a load step holds
// for its kind.

#include "model/model.h"

#include <array>
#include <tuple>
#include <utility>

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

// Where the file holds one of a load step's value arrays: each place the
// description gives it, with the condition it is held under there and how
// many values it holds, gathered from the description at compile time.
struct ValuePlace {
  layout::Cond<LoadStep> when;
  layout::Size<LoadStep> size;
};
struct ValuePlaces {
  std::array<ValuePlace, 4> at{};
  int count = 0;
};

template <class N>
consteval void gather(const N&, Array<float> LoadStep::*, const layout::Cond<LoadStep>&, ValuePlaces&) {}
consteval void gather(const layout::ArrayNode<LoadStep, float>& n, Array<float> LoadStep::*member,
                      const layout::Cond<LoadStep>& when, ValuePlaces& out) {
  if (n.member == member) out.at[static_cast<size_t>(out.count++)] = ValuePlace{when, n.size};
}
template <class Tuple, size_t... K>
consteval void gather_each(const Tuple& items, Array<float> LoadStep::*member, const layout::Cond<LoadStep>& when,
                           ValuePlaces& out, std::index_sequence<K...>) {
  (gather(std::get<K>(items), member, when, out), ...);
}
template <class... I>
consteval void gather(const layout::WhenNode<LoadStep, I...>& n, Array<float> LoadStep::*member,
                      const layout::Cond<LoadStep>& when, ValuePlaces& out) {
  gather_each(n.items, member, when && n.cond, out, std::index_sequence_for<I...>{});
}

consteval ValuePlaces places_of(Array<float> LoadStep::*member) {
  ValuePlaces out;
  gather_each(layout::kLoadStep.items, member, layout::Cond<LoadStep>{}, out,
              std::make_index_sequence<std::tuple_size_v<decltype(layout::kLoadStep.items)>>{});
  return out;
}

constexpr Array<float> LoadStep::*kValueArrays[6] = {&LoadStep::item_val1, &LoadStep::item_val2,
                                                      &LoadStep::item_val3, &LoadStep::item_val4,
                                                      &LoadStep::item_val5, &LoadStep::item_val6};
constexpr ValuePlaces kValuePlaces[6] = {places_of(kValueArrays[0]), places_of(kValueArrays[1]),
                                         places_of(kValueArrays[2]), places_of(kValueArrays[3]),
                                         places_of(kValueArrays[4]), places_of(kValueArrays[5])};

}  // namespace

float item_value(const LoadStep& step, int value, size_t item) {
  if (value < 1 || value > 6) return 0.0f;
  const auto k = static_cast<size_t>(value - 1);
  const Array<float>& array = step.*kValueArrays[k];
  const ValuePlaces& places = kValuePlaces[k];
  for (int p = 0; p < places.count; ++p) {
    const ValuePlace& place = places.at[static_cast<size_t>(p)];
    if (!layout::walk_detail::bind(place.when, step).holds()) continue;
    const int64_t held = layout::walk_detail::bind(place.size, step).values();
    return static_cast<int64_t>(item) < held && item < array.size() ? array[item] : 0.0f;
  }
  return 0.0f;  // the file holds no such value for a step of this kind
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

bool model_file_intact(const Model& model) {
  const ModelFileImage* image = model.file.get();
  return image == nullptr || !image->changed();
}

}  // namespace mkdeck

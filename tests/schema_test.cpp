// The run-time schema (model/schema.h) against the description it is made of:
// the same fields in the same order, bound to the storage the walks of the
// loader and writer use, and the names its counts and conditions give.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/layout.h"
#include "model/schema.h"
#include "support/model_fixtures.h"

namespace mkdeck {
namespace {

// Where a walk of the description over an object finds each field.
class Places : public layout::SeesEveryField {
 public:
  std::vector<std::pair<std::string, const void*>> seen;
  void magic(const layout::Info& f, char (&bytes)[8]) { seen.emplace_back(f.name, bytes); }
  template <class T>
  void scalar(const layout::Info& f, T& value) {
    seen.emplace_back(f.name, &value);
  }
  void scalar(const layout::Info& f, int32_t& value, layout::Limit) { seen.emplace_back(f.name, &value); }
  void count(const layout::Info& f, int32_t& value) { seen.emplace_back(f.name, &value); }
  template <class T, size_t N>
  void fixed(const layout::Info& f, T (&values)[N]) {
    seen.emplace_back(f.name, values);
  }
  template <class T, size_t N>
  void slots(const layout::Info& f, T (&values)[N], layout::Count) {
    seen.emplace_back(f.name, values);
  }
  template <class T>
  void array(const layout::Info& f, Array<T>& values, layout::Count) {
    seen.emplace_back(f.name, &values);
  }
  template <class R>
  void records(layout::Records<R> list) {
    seen.emplace_back(list.name, &list.list);
  }
};

template <class O>
void expect_bound_as_walked(O& owner, const layout::RecordSchema& schema) {
  Places places;
  if constexpr (std::is_same_v<O, Model>) {
    layout::describe_model(places, owner);
  } else {
    layout::describe(places, owner);
  }
  const std::vector<void*> bound = layout::bind_fields(owner);
  ASSERT_EQ(places.seen.size(), schema.fields.size()) << schema.type;
  ASSERT_EQ(bound.size(), schema.fields.size()) << schema.type;
  for (size_t i = 0; i < bound.size(); ++i) {
    EXPECT_EQ(places.seen[i].first, schema.fields[i].info->name) << schema.type << " " << i;
    EXPECT_EQ(places.seen[i].second, bound[i]) << schema.fields[i].info->name;
  }
}

TEST(Schema, HoldsEveryPlaceOfTheDescriptionBoundAsTheWalksFindIt) {
  Model m = test::sample_v2_model();
  expect_bound_as_walked(m, layout::model_schema());
  const std::vector<const layout::RecordSchema*>& records = layout::record_schemas();
  ASSERT_EQ(records.size(), 5u);
  TrussTable t;
  LoadStep s;
  Link l;
  ElementGroup g;
  Body b;
  expect_bound_as_walked(t, *records[0]);
  expect_bound_as_walked(s, *records[1]);
  expect_bound_as_walked(l, *records[2]);
  expect_bound_as_walked(g, *records[3]);
  expect_bound_as_walked(b, *records[4]);
}

// Counts and conditions are named by the fields they read; every list names
// its record's schema; the flag that opens the body block says so.
TEST(Schema, NamesCountsConditionsAndLists) {
  const layout::RecordSchema& model = layout::model_schema();
  const struct {
    const char* field;
    const char* count;
    int64_t per;
    const char* when;
  } cases[] = {
      {"node_xyz", "nNodes", 3, "always"},
      {"shell_param", "nShell", 1, "nShell > 0"},
      {"kukan_step", "nKukan", 1, "always"},
      {"tables", "nTrussTable", 1, "nTruss > 0"},
      {"bodies", "nBody", 1, "body_flag != 0"},
      {"body_pair_r2", "nBodyPair", 1, "body_flag != 0"},
  };
  for (const auto& c : cases) {
    const layout::FieldEntry* f = model.find(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(f->count, c.count) << c.field;
    EXPECT_EQ(f->per, c.per) << c.field;
    EXPECT_EQ(layout::condition_text(f->when), c.when) << c.field;
    const layout::FieldEntry* count = model.find(c.count);
    ASSERT_NE(count, nullptr) << c.count;
    EXPECT_TRUE(count->is_count) << c.count;
  }
  EXPECT_EQ(model.find("body_flag")->opens, "body_block");
  EXPECT_EQ(model.find("load_steps")->record, layout::record_schemas()[1]);
  EXPECT_EQ(model.find("tables")->member, "truss_tables");
  EXPECT_EQ(model.find("kukan_value")->most, kKukanSlots);

  // A load step's item_val1: three places, each with its own count.
  const layout::RecordSchema& step = *layout::record_schemas()[1];
  std::vector<std::string> places;
  for (const layout::FieldEntry& f : step.fields) {
    if (std::strcmp(f.info->name, "item_val1") == 0) {
      places.push_back(layout::count_text(f) + " when " + layout::condition_text(f.when));
    }
  }
  EXPECT_EQ(places, (std::vector<std::string>{"nItem when kind != 2 and kind != 3", "1 when kind == 2",
                                              "nItem when kind == 3"}));
}

}  // namespace
}  // namespace mkdeck

// Making a partial Model whole: the one routine behind binp build's JSON,
// the Python module's models and the tests' fixtures.
//
// A description of a Model (a JSON document, Python attributes, a test's
// builder) gives some fields and leaves the others out. complete_model
// follows the file layout (model/layout.h) to fill in the rest:
//
// - magic left out: the model file's prefix and zero bytes;
// - a flag that opens a block (body_flag) left out: 1 when anything of its
//   block is given, else as held (0);
// - a count left out: the number of things in the first array or list given
//   that it sizes, in file order, where the file holds that array or list
//   (a condition on the count itself not counted); none given: as held;
// - an array, fixed field, slots field or list left out, where the file
//   holds it: zeros (fresh records, themselves completed) of the size its
//   count asks for.
//
// Given arrays and lists must then hold what their counts ask for where the
// file holds them (conditions on their own count aside, so that a count of 0
// or below asks for none). Fit::kStrict reports the first that does not, in
// file order; Fit::kToCounts (test builders, where every count is set by hand)
// cuts or pads them with zeros to their counts instead, and empties those the
// file does not hold anywhere. Fields given where the file does not hold them
// are left as they are: saying so is the caller's business, in its own words.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/layout.h"
#include "model/model.h"

namespace mkdeck {

// What a description gave, by where each field is held in the Model or its
// records (layout::bind_fields gives these addresses).
struct GivenFields {
  bool all = false;  // every field was given
  std::unordered_set<const void*> fields;
  // Fixed and slots fields: how many values were given (the Model's storage
  // holds all slots); a field not listed here gave as many as it holds.
  std::unordered_map<const void*, int64_t> lengths;
  // Blocks given as a whole, also when empty ("body_block": {}).
  std::unordered_set<std::string> blocks;
  // Records given whole (every field), which need no completion: a loaded
  // file's records.
  std::unordered_set<const void*> whole;

  bool has(const void* field) const { return all || fields.count(field) != 0; }
};

enum class Fit { kStrict, kToCounts };

// The first field that does not hold what its count asks for.
struct CompletionProblem {
  enum Kind {
    kNone,
    kCountDisagrees,  // a given array or list against a given (or fixed) count
    kArraysDisagree,  // against a count taken from another array or list, `other`
    kNotWhole,        // a count taken from values that are no whole number of things
    kTooMany,         // a count taken from more things than an int32 holds
  } kind = kNone;
  const layout::Info* field = nullptr;  // the array or list
  const char* member = nullptr;         // a list: the Model member that holds it
  const char* block = "";               // its block ("" inside a record)
  // Inside a record: the list (its Model member), the record's name in
  // messages ("load step") and its 1-based number.
  const char* list = nullptr;
  const char* record = nullptr;
  int64_t number = 0;
  const char* count = nullptr;  // the count that sizes it; nullptr: a fixed number
  int64_t count_value = 0;      // the count's value (for kArraysDisagree: as taken from `other`)
  int64_t values = 0;           // values (records) the field holds
  int64_t rows = 0;             // things it holds: values / per
  int64_t want = 0;             // values (records) the count asks for
  int64_t per = 1;
  const layout::Info* other = nullptr;  // kArraysDisagree: the field the count was taken from
  int64_t other_rows = 0;
};

// 1 when `m` is whole; -1 with `problem` (when not nullptr) set otherwise, or
// when storage cannot be obtained (problem->kind kNone). `records`: also
// complete the records of the lists given (false: they are complete already).
int complete_model(Model& m, const GivenFields& given, Fit fit, bool records, CompletionProblem* problem);

// The same for one record.
int complete_record(TrussTable& r, const GivenFields& given, Fit fit, CompletionProblem* problem);
int complete_record(LoadStep& r, const GivenFields& given, Fit fit, CompletionProblem* problem);
int complete_record(Link& r, const GivenFields& given, Fit fit, CompletionProblem* problem);
int complete_record(ElementGroup& r, const GivenFields& given, Fit fit, CompletionProblem* problem);
int complete_record(Body& r, const GivenFields& given, Fit fit, CompletionProblem* problem);

// A Model of nothing given: every count 0, body_flag 0, the default magic.
// The smallest model file (280 bytes) of the dialect `solver_type`.
Model empty_model(int32_t solver_type);

}  // namespace mkdeck

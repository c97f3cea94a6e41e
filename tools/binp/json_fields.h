// binp build: the fields of a Model as the JSON reader fills them.
//
// Each JSON object of a model (a block, a record) is bound to the run-time
// schema (model/schema.h) and to where the Model holds each field, so that
// values go straight into the Model's storage as they arrive. When an object
// ends (a record at its end, the blocks at the end of the document), the
// Model is made whole by the one completion routine (model/completion.h),
// and what the JSON gave that the file cannot hold is named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "model/model.h"
#include "model/schema.h"

namespace mkdeck::binp {

// One field of an object and what the input gave for it.
struct JsonSlot {
  const layout::FieldEntry* entry = nullptr;  // the field's first place; nullptr: a block of the document
  size_t block = 0;                            // a block of the document: its index
  const char* block_name = nullptr;            // and its name
  void* target = nullptr;                      // where the Model holds the field
  void* vec = nullptr;                         // an array: its values, while they arrive
  // Values of fixed and slots fields, until the object is finished.
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<double> doubles;

  bool mentioned = false;  // the key was there (null included)
  bool given = false;      // with a value other than null
  int64_t order = 0;       // when the key came
  bool nested = false;     // the first element was an inner array
  int64_t elements = 0;    // elements of the array (records of a list)
  int64_t values = 0;      // values in all

  const char* name() const;
  bool is_values() const;   // an array, fixed or slots field
  bool is_records() const;
  // Values per element of an array (1 for fixed and slots fields).
  int64_t per() const;
  // The values of a fixed or slots field of type T, as they arrive.
  template <class T>
  std::vector<T>& temp_values() {
    if constexpr (std::is_same_v<T, int32_t>) {
      return ints;
    } else if constexpr (std::is_same_v<T, float>) {
      return floats;
    } else {
      return doubles;
    }
  }
};

// A JSON object of the model: a block, a record, or the document itself.
struct JsonObject {
  std::string path;  // "header", "step_block.load_steps[2]", "model"
  const layout::RecordSchema* schema = nullptr;  // whose fields (nullptr: the document)
  const layout::BlockEntry* block = nullptr;     // a block: its entry
  const layout::FieldEntry* list = nullptr;      // a record: its list
  void* record = nullptr;                        // a record: the record
  std::vector<JsonSlot> slots;
  std::unordered_set<std::string> unknown;  // unknown names given (for duplicates)
  std::string first_unknown;                // the first of them, as shown in messages
  int64_t first_unknown_order = -1;
  bool given = false;  // the object was there (not null)
  bool any_key = false;

  JsonSlot* find(std::string_view name);
  const JsonSlot* find(std::string_view name) const;
};

// The blocks of `m` as objects, and the document that holds them.
void bind_blocks(Model& m, std::vector<JsonObject>& blocks, JsonObject& document);
// A fresh record at the end of the list `list` holds, as an object at `path`.
JsonObject bind_new_record(JsonSlot& list, std::string path);

// Gives an array of `object` storage for the values its count asks for, when
// the count (in `object` or in a block of `blocks`) was given before it.
void prepare_values(const std::vector<JsonObject>& blocks, const JsonObject& object, JsonSlot& slot);

// Finishes a record when its object ends: makes it whole and names the first
// problem (false, `error` set).
bool finish_record(JsonObject& record, std::string& error);
// Finishes the blocks at the end of the document.
bool finish_blocks(Model& m, std::vector<JsonObject>& blocks, JsonObject& document, std::string& error);

}  // namespace mkdeck::binp

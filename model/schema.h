// The run-time schema of the model file: the description (model/layout.h)
// flattened once into plain entries, with every count and condition named by
// the field it reads. It is the one schema the programs read at run time:
// binp build binds its JSON keys to it, binp layout and docs/format.md print
// it, and the Python module builds its classes (attribute names, shapes,
// record kinds, which value arrays a load step of each kind holds, the names
// of the code numbers its fields hold) from it.
//
// Binding: for a Model or a record in hand, bind_fields gives where each entry
// is held in it (the same order as the entries), so that a reader can put
// values straight into the Model's storage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/codes.h"
#include "model/completion.h"
#include "model/layout.h"
#include "model/model.h"

namespace mkdeck::layout {

struct RecordSchema;

// One test of a condition: `field op value`, field an int32 of the same owner
// read before.
struct TestEntry {
  std::string field;
  Op op = Op::kAbove;
  int32_t value = 0;
};

// One field where the file holds it. A field that the file holds in several
// places under different conditions (a load step's item_val1) has one entry
// per place, in file order, its name repeated.
struct FieldEntry {
  const Info* info = nullptr;   // name, type, shape, slots, limit, meaning, deck places
  std::string block;            // the block it is in ("" inside a record)
  std::vector<TestEntry> when;  // all hold where the file holds it (its block's included)
  // How many values: `per` for each of the things `count` counts (at most
  // `most` things), or `exactly` values when `count` is empty. Scalars,
  // fixed fields and the magic: exactly their slots.
  std::string count;
  int64_t per = 1;
  int64_t exactly = 1;
  int64_t most = -1;  // -1: no limit
  // kMagic: what the file starts with (the rest of the 8 bytes is not
  // examined).
  const char* prefix = nullptr;
  // kRecords: the record, the Model member that holds the list, one record's
  // name in messages.
  const RecordSchema* record = nullptr;
  std::string member;
  std::string record_name;
  std::string list_field;
  // An int32 that opens a block (body_flag): the block, present when it is
  // not 0; left out of a partial Model that gives anything of the block, it
  // is 1 (model/completion.h).
  std::string opens;
  // Another entry sizes itself by this field (counts).
  bool is_count = false;
  // The codes its values are (solver_type, a load step's kind), or nullptr.
  const CodeSet* codes = nullptr;
  // A connectivity array: the kinds of the elements it holds, by their codes
  // in kElementKinds.
  std::vector<const CodeName*> elements;
};

struct BlockEntry {
  const BlockInfo* info = nullptr;
  std::vector<TestEntry> when;
  size_t first = 0;  // its entries: first, first + 1, ... before `end`
  size_t end = 0;
};

// A list of records of one type, whatever the type: its length, a fresh
// record added at its end, where each field of a record is held.
struct ListOps {
  size_t (*size)(const void* list) = nullptr;
  void* (*add)(void* list) = nullptr;
  std::vector<void*> (*bind)(void* record) = nullptr;
  // complete_record (model/completion.h) of one record.
  int (*complete)(void* record, const GivenFields& given, Fit fit, CompletionProblem* problem) = nullptr;
};

// The fields of the Model (with its blocks) or of one record type.
struct RecordSchema {
  std::string type;  // "Model", "LoadStep", ...
  ListOps ops;       // a record type's lists
  std::vector<FieldEntry> fields;
  std::vector<BlockEntry> blocks;  // the Model's; empty for a record
  // The entry named `name` (its first place); nullptr when there is none.
  const FieldEntry* find(const std::string& name) const;
};

const RecordSchema& model_schema();
// The sets of codes its fields hold or name (base/codes.h): load-step kinds,
// dialects, element kinds.
const std::vector<const CodeSet*>& code_sets();
// The schemas of the record types, in the order their lists come in the file.
const std::vector<const RecordSchema*>& record_schemas();

// Where each entry of the schema of `owner` is held in `owner`, in the order
// of the entries: a scalar's or fixed field's first value, the magic's 8
// bytes, an Array<T>, a RecordList<R>.
std::vector<void*> bind_fields(Model& owner);
std::vector<void*> bind_fields(TrussTable& owner);
std::vector<void*> bind_fields(LoadStep& owner);
std::vector<void*> bind_fields(Link& owner);
std::vector<void*> bind_fields(ElementGroup& owner);
std::vector<void*> bind_fields(Body& owner);

// A list of records through its entry, whatever its record type: its length,
// a fresh record added at its end (the list then holds records of its own),
// where each field of a record is held, and the record made whole.
size_t list_size(const FieldEntry& list, const void* storage);
void* add_record(const FieldEntry& list, void* storage);
std::vector<void*> bind_record(const FieldEntry& list, void* record);
int complete_record(const FieldEntry& list, void* record, const GivenFields& given, Fit fit,
                    CompletionProblem* problem);

// Text forms, as binp layout and docs/format.md print them: "nShell > 0 and
// ...", "always"; "3 x nNodes", "nKukan (at most 11)", "1". (A field's deck
// places name the deck reader's tables, which print their cards and columns:
// tools/binp/layout.h.)
std::string condition_text(const std::vector<TestEntry>& when);
std::string count_text(const FieldEntry& f);
// "0 force, 1 displacement, ..." (names as they are: "directional_force").
std::string codes_text(const std::vector<const CodeName*>& codes);
std::string codes_text(const CodeSet& set);

}  // namespace mkdeck::layout

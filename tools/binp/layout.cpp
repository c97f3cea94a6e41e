// binp layout: the model file's format, printed from its description (the
// run-time schema, model/schema.h), and where each field lies in one file
// (model/file_map.h). The text is Markdown; docs/format.md is its output.

#include <ostream>
#include <string>
#include <vector>

#include "model/file_map.h"
#include "model/schema.h"
#include "tools/binp/binp.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

std::string code(const std::string& name) { return "`" + name + "`"; }

// A table cell: the column separator escaped.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string type_text(const layout::FieldEntry& f) {
  if (f.info->shape == layout::Shape::kRecords) return f.record->type + " records";
  return layout::type_name(f.info->type);
}

std::string meaning_text(const layout::FieldEntry& f) {
  std::string text = f.info->meaning;
  if (f.prefix != nullptr) text = "starts with \"" + std::string(f.prefix) + "\"; " + text;
  if (f.info->limited) text += "; above " + std::to_string(f.info->limit.most) + " the file is invalid";
  if (f.info->shape == layout::Shape::kCount) text += "; must not be negative";
  return text;
}

// The fields from `first` to `end`, one row each; with their offsets from the
// block's start when every one of them has a fixed size.
void field_table(const std::vector<layout::FieldEntry>& fields, size_t first, size_t end, bool offsets,
                 std::ostream& out) {
  out << (offsets ? "| offset " : "") << "| field | type | count | present | meaning | deck |\n"
      << (offsets ? "|---:" : "") << "|---|---|---|---|---|---|\n";
  int64_t at = 0;
  for (size_t i = first; i < end; ++i) {
    const layout::FieldEntry& f = fields[i];
    if (offsets) out << "| " << at << " ";
    out << "| " << code(f.info->name) << " | " << type_text(f) << " | " << cell(layout::count_text(f)) << " | "
        << cell(layout::condition_text(f.when)) << " | " << cell(meaning_text(f)) << " | "
        << cell(layout::deck_text(f.info->deck)) << " |\n";
    at += f.exactly * layout::bytes_of(f.info->type);
  }
}

bool fixed_size(const layout::BlockEntry& b) { return b.info->bytes >= 0; }

// Releases the model on every way out.
struct HeldModel {
  Model model;
  HeldModel() { init_model(model); }
  ~HeldModel() { release_model(model); }
  HeldModel(const HeldModel&) = delete;
  HeldModel& operator=(const HeldModel&) = delete;
};

}  // namespace

void write_layout(std::ostream& out) {
  const layout::RecordSchema& model = layout::model_schema();
  out << "# The model file\n\n"
         "The model file (`.BINP`) as `binp layout` prints it from the one description of the format,\n"
         "`model/layout.h`. `binp layout FILE` gives each field's offset in one file.\n\n";
  for (const char* rule : layout::kFormatRules) out << "- " << rule << '\n';
  out << "\nThe blocks, in file order:";
  for (const layout::BlockEntry& b : model.blocks) out << ' ' << code(b.info->name);
  out << ".\n";
  for (const layout::BlockEntry& b : model.blocks) {
    out << "\n## " << b.info->name << "\n\n" << b.info->meaning;
    if (fixed_size(b)) out << "; always " << b.info->bytes << " bytes";
    if (!b.when.empty()) out << "; present only when " << layout::condition_text(b.when);
    out << ".\n\n";
    field_table(model.fields, b.first, b.end, fixed_size(b), out);
  }
  for (const layout::RecordSchema* r : layout::record_schemas()) {
    const layout::FieldEntry* list = nullptr;
    for (const layout::FieldEntry& f : model.fields) {
      if (f.record == r) list = &f;
    }
    out << "\n## " << r->type << "\n\n";
    if (list != nullptr) {
      out << "One record of " << code(list->info->name) << " (" << list->info->meaning << "); the " << list->count
          << " records follow one another, each whole.\n\n";
    }
    field_table(r->fields, 0, r->fields.size(), false, out);
  }
}

int run_layout(const std::string* path, std::ostream& out, std::ostream& err) {
  if (path == nullptr) {
    write_layout(out);
    return finish_output(kExitOk, out, err);
  }
  HeldModel held;
  const Model& m = held.model;
  LoadReport report;
  if (load_for_tool(*path, held.model, report) != 1) {
    err << "binp: " << *path << ": " << (report.result == 0 ? "" : "invalid: ") << report.problem << '\n';
    return kExitFailure;
  }
  // Where each block ends: where the next one starts, the last one where the
  // model ends.
  std::vector<int64_t> block_starts;
  map_file(m, [&](const FilePlace& p) {
    if (p.kind == FilePlace::kBlock) block_starts.push_back(p.offset);
  });
  block_starts.push_back(report.used_bytes);
  out << "# " << *path << "\n\n"
      << "Every field the file holds, at its byte offset (`binp layout` describes them).\n\n"
      << "| offset | bytes | field | type | values |\n|---:|---:|---|---|---:|\n";
  size_t block = 0;
  map_file(m, [&](const FilePlace& p) {
    switch (p.kind) {
      case FilePlace::kBlock:
        out << "| " << p.offset << " | " << block_starts[block + 1] - block_starts[block] << " | **" << p.block->name
            << "** | | |\n";
        ++block;
        return;
      case FilePlace::kRecord:
        out << "| " << p.offset << " | " << p.bytes << " | " << p.list << '[' << p.record << "] | "
            << p.record_name << " " << p.record + 1 << " | |\n";
        return;
      case FilePlace::kField:
        out << "| " << p.offset << " | " << p.bytes << " | ";
        if (p.list != nullptr) out << p.list << '[' << p.record << "].";
        out << p.field->name << " | " << layout::type_name(p.field->type) << " | " << p.values << " |\n";
        return;
    }
  });
  if (report.trailing_bytes > 0) {
    out << "| " << report.used_bytes << " | " << report.trailing_bytes << " | trailing bytes | | |\n";
  }
  return finish_output(kExitOk, out, err);
}

}  // namespace mkdeck::binp

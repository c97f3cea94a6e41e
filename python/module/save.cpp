// save(fields, path): the model file written as binp writes its files
// (tools/binp/output_file.h): a regular file (or a new one) under a temporary
// name beside it, renamed into place only when it is complete, so that a
// model loaded from `path` keeps viewing the old file and no reader sees half
// a file; a device or a pipe directly; the file standard output goes to
// through standard output's own descriptor. A model the converter's loader
// would reject is not written at all.
//
// The files the model's values are read from are its inputs: the output may
// not be one of them (ValueError naming both). The file the model itself was
// loaded from (fields["_loaded_from"]) may be saved over, as it is replaced
// whole by the rename; but not written into in place (standard output
// leading to it).

#include <cerrno>
#include <cstdio>
#include <vector>

#include "model/model_file_image.h"
#include "model/model_file_writer.h"
#include "python/module/module.h"
#include "tools/binp/output_file.h"
#include "tools/binp/written_file.h"

namespace mkdeck::python {
namespace {

// The loaded files whose values `built` reads, as inputs of the save.
std::vector<binp::InputFile> inputs_of(const BuiltModel& built, const py::dict& fields) {
  const MappedModel* own = nullptr;
  if (fields.contains("_loaded_from") && py::isinstance<MappedModel>(fields["_loaded_from"])) {
    own = &fields["_loaded_from"].cast<const MappedModel&>();
  }
  const ModelFileImage* own_image = own != nullptr ? own->model.file.get() : nullptr;
  std::vector<binp::InputFile> inputs;
  for (const MappedModel* mapped : built.sources) {
    const ModelFileImage* image = mapped->model.file.get();
    if (image == nullptr || !image->identified()) continue;
    binp::InputFile input;
    input.name = mapped->path;
    input.identity = {image->device(), image->inode()};
    input.known = true;
    input.may_be_replaced = own_image != nullptr && own_image->identified() &&
                            own_image->device() == image->device() && own_image->inode() == image->inode();
    inputs.push_back(input);
  }
  return inputs;
}

}  // namespace

void save(const py::dict& fields, const std::string& path) {
  BuiltModel built;
  build_model(fields, built);
  require_intact(built.sources);
  const auto [rest, rest_size] = trailing_of(fields);
  const std::vector<binp::InputFile> inputs = inputs_of(built, fields);
  binp::WrittenFileCheck written;
  int error = 0;
  bool done = false, intact = true, refused = false;
  std::string why;
  run_without_gil([&] {
    written = binp::check_written_file(built.model);
    if (!written.valid) return;
    std::vector<char> buffer(size_t{1} << 16);  // outlives the file's stream
    binp::OutputFile file;
    if (file.open(path, why, inputs) != 1) {
      refused = file.refused();
      error = file.error_number();
      return;
    }
    std::setvbuf(file.file(), buffer.data(), _IOFBF, buffer.size());
    errno = 0;
    bool ok = write_model_file(built.model, file.file()) == 1;
    if (ok && rest_size > 0) ok = std::fwrite(rest, 1, rest_size, file.file()) == rest_size;
    error = errno;
    // Values read from a file cut while they were written are zeros.
    for (const MappedModel* mapped : built.sources) intact = intact && model_file_intact(mapped->model);
    if (!ok || !intact) {
      file.discard();
    } else {
      done = file.commit(why) == 1;
      if (!done) error = file.error_number();
    }
  });
  if (!written.valid) raise_not_valid(written.diag);
  if (refused) raise_value_error(why);
  if (!intact) require_intact(built.sources);
  if (!done) raise_os_error(error, path);
}

}  // namespace mkdeck::python

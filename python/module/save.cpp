// save(fields, path): the model file written as binp writes its files
// (tools/binp/output_file.h): a regular file (or a new one) under a temporary
// name beside it, renamed into place only when it is complete, so that a
// model loaded from `path` keeps viewing the old file and no reader sees half
// a file; a device or a pipe directly; the file standard output goes to
// through standard output's own descriptor. A model the converter's loader
// would reject is not written at all.

#include <cerrno>
#include <cstdio>
#include <vector>

#include "model/model_file_writer.h"
#include "python/module/module.h"
#include "tools/binp/output_file.h"
#include "tools/binp/written_file.h"

namespace mkdeck::python {

void save(const py::dict& fields, const std::string& path) {
  BuiltModel built;
  build_model(fields, built);
  require_intact(built.sources);
  const auto [rest, rest_size] = trailing_of(fields);
  binp::WrittenFileCheck written;
  int error = 0;
  bool valid = false, done = false, intact = true;
  {
    py::gil_scoped_release unlocked;
    try {
      written = binp::check_written_file(built.model);
      valid = written.valid;
      std::vector<char> buffer(size_t{1} << 16);  // outlives the file's stream
      binp::OutputFile file;
      std::string why;
      if (valid && file.open(path, why) == 1) {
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
      } else if (valid) {
        error = file.error_number();
      }
    } catch (const std::bad_alloc&) {
      error = ENOMEM;
    }
  }
  if (!written.valid) raise_not_valid(written.diag);
  if (!intact) require_intact(built.sources);
  if (!done) raise_os_error(error, path);
}

}  // namespace mkdeck::python

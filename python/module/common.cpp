// What the parts of the module share: numpy types, read-only arrays, and the
// exceptions raised into Python.

#include <cerrno>

#include "python/module/module.h"

namespace mkdeck::python {

const char* dtype_name(layout::Type type) {
  switch (type) {
    case layout::Type::kInt32: return "<i4";
    case layout::Type::kReal32: return "<f4";
    case layout::Type::kReal64: return "<f8";
    default: return "";
  }
}

py::array read_only(const py::dtype& dtype, std::vector<py::ssize_t> shape, const void* bytes,
                    const py::object& base) {
  py::array a;
  if (base.is_none()) {
    // Without a base, numpy takes its own copy of the bytes, so the array outlives them; with a
    // base, the array views the bytes and keeps the base alive.
    a = py::array(dtype, shape, bytes);  // copies
  } else {
    a = py::array(dtype, shape, bytes, base);
  }
  // Clearing the write flag keeps Python from changing values that may be the mapped file's own
  // bytes.
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

void raise_model_file_error(const std::string& message, const std::string& path, const LoadDiagnostic& diag) {
  // The exception class is looked up in the binp package on each call.
  const py::object type = py::module_::import("binp").attr("ModelFileError");
  py::object error = type(message);
  error.attr("path") = path;
  error.attr("offset") = diag.offset;
  error.attr("field") = diag.field;
  error.attr("reason") = diag.reason;
  // Setting the prepared object as the pending error makes Python receive it with its path,
  // offset, field and reason attributes.
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

void raise_value_error(const std::string& message) { throw py::value_error(message); }
void raise_type_error(const std::string& message) { throw py::type_error(message); }

void raise_changed(const MappedModel& mapped) {
  LoadDiagnostic diag;
  diag.reason = "changed since it was loaded";
  raise_model_file_error(mapped.path + ": changed or cut since it was loaded: the model is not intact", mapped.path,
                         diag);
}

// The error's path attribute is empty here; the message carries the diagnostic's byte offset,
// field and reason.
void raise_not_valid(const LoadDiagnostic& diag) {
  raise_model_file_error("the model does not make a valid model file: byte " + std::to_string(diag.offset) + ", " +
                             diag.field + ": " + diag.reason,
                         "", diag);
}

void raise_os_error(int error, const std::string& path) {
  // An error number of 0 is reported as EIO, so the OSError always carries a nonzero errno.
  errno = error != 0 ? error : EIO;
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

// PyErr_NoMemory sets MemoryError as the pending error, and the throw carries it out through
// pybind11.
void raise_no_storage() {
  PyErr_NoMemory();
  throw py::error_already_set();
}

}  // namespace mkdeck::python

// binp._binp: the C++ half of the Python module binp (python/binp/). Its
// parts, one file each under python/module/, are described in
// python/module/module.h; this file only makes the module of them.

#include "python/module/module.h"

#include <pybind11/stl.h>

// The extension module is named _binp. Each def binds a function from the module's parts under the
// given Python name, with py::arg giving its keyword names.
PYBIND11_MODULE(_binp, module) {
  using namespace mkdeck::python;
  module.doc() = "The C++ half of binp: model files through mkdeck's own loader, writer and conversion.";

  // A MappedModel can only be obtained from the module's functions, since no constructor is bound;
  // these are its Python methods.
  py::class_<MappedModel>(module, "MappedModel",
                          "A loaded model file, held (mapped) as long as any array of it lives.")
      .def("intact", &intact, "False when the file was changed or cut while it was held.")
      .def("warnings", &warnings, "What binp check warns about this model.")
      .def("file_mapped", &file_mapped, "Whether the file is mapped (else read into a buffer).");

  module.def("schema", &schema, "Every field of the model file, in file order.");
  module.def("load", &load, py::arg("path"));
  module.def("complete", &complete, py::arg("fields"),
             "The counts and flags of a model made whole from the fields given.");
  module.def("encode", &encode, py::arg("fields"));
  module.def("save", &save, py::arg("fields"), py::arg("path"));
  module.def("check", &check, py::arg("path"));
  module.def("mesh_quality", &mesh_quality, py::arg("fields"));
  module.def("record", &record, py::arg("mapped"), py::arg("list"), py::arg("index"),
             "The fields of one record of a loaded model, its arrays viewing the file.");
  module.def("surface", &surface, py::arg("node_count"), py::arg("solid_nodes"));
  module.def("pressure_faces", &pressure_faces, py::arg("item_node"), py::arg("face_nodes"));
  // threads defaults to 0, and incomplete in read_deck defaults to False.
  module.def("convert", &convert, py::arg("args"), py::arg("threads") = 0);
  module.def("read_deck", &read_deck, py::arg("path"), py::arg("incomplete") = false);
  module.def("deck_schema", &deck_schema, py::arg("dialect"));
  // The C++ diff_decks function is exposed as diff, and all six arguments are required.
  module.def("diff", &diff_decks, py::arg("a"), py::arg("b"), py::arg("rtol"), py::arg("atol"), py::arg("max_listed"),
             py::arg("incomplete"));
}

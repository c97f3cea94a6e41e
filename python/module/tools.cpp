// The tools: binp check's verdict and mesh findings, the surface extraction
// and face selection of the V2 conversion, and mkdeck itself, in process.

#include <limits>
#include <sstream>

#include "base/interruption.h"
#include "convert/face_index.h"
#include "convert/surface.h"
#include "driver/driver.h"
#include "python/module/module.h"
#include "tools/binp/check.h"
#include "tools/binp/exit_status.h"
#include "tools/binp/mesh_quality.h"

namespace mkdeck::python {

using Int32Array = py::array_t<int32_t, py::array::c_style>;

namespace {

// The mesh findings as {"inverted_solids": (count, [numbers]), ...}.
py::dict quality_dict(const binp::MeshQuality& q) {
  py::dict out;
  auto put = [&](const char* name, const binp::MeshFinding& f) {
    py::list first;
    for (int64_t n : f.first) first.append(n);
    out[name] = py::make_tuple(f.count, first);
  };
  put("inverted_solids", q.inverted_solids);
  put("degenerate_solids", q.degenerate_solids);
  put("degenerate_shells", q.degenerate_shells);
  put("unused_nodes", q.unused_nodes);
  return out;
}

// A numpy array that takes over `values` (no copy).
py::array owning(std::vector<int32_t>&& values, std::vector<py::ssize_t> shape) {
  using Held = std::vector<int32_t>;
  auto held = std::make_unique<Held>(std::move(values));
  // The capsule owns the values from here on and frees them with the array.
  py::capsule owner(held.get(), [](void* p) { std::unique_ptr<Held>(static_cast<Held*>(p)); });
  const int32_t* data = held.release()->data();
  return py::array(py::dtype("<i4"), std::move(shape), data, owner);
}


}  // namespace

// (status, standard output text, standard error text, mesh findings or None)
// of `binp check PATH`; the findings of a file that converts.
py::tuple check(const std::string& path) {
  std::ostringstream out, err;
  int status = 0;
  binp::MeshQuality mesh;
  run_without_gil([&] {
    MappedModel loaded;
    binp::load_for_tool(path, loaded.model, loaded.report);
    status = binp::write_check(path, loaded.model, loaded.report, &mesh, out, err);
  });
  const py::object findings = status == binp::kExitFailure ? py::object(py::none()) : py::object(quality_dict(mesh));
  return py::make_tuple(status, out.str(), err.str(), findings);
}

// The mesh findings of a model given as fields.
py::dict mesh_quality(const py::dict& fields) {
  BuiltModel built;
  build_model(fields, built);
  binp::MeshQuality q;
  run_without_gil([&] { q = binp::mesh_quality(built.model); });
  return quality_dict(q);
}

py::list warnings(const MappedModel& mapped) {
  py::list out;
  for (const std::string& w : binp::model_warnings(mapped.model, mapped.report)) out.append(w);
  return out;
}

bool intact(const MappedModel& mapped) { return model_file_intact(mapped.model); }

// Whether the file is mapped (false: read whole into a buffer of its own).
bool file_mapped(const MappedModel& mapped) {
  const ModelFileImage* image = mapped.model.file.get();
  return image != nullptr && image->mapped();
}

// The boundary triangles of the solids, as the V2 conversion finds them: their
// owning solids (nFace,) and nodes (nFace, 3).
py::tuple surface(int32_t node_count, const Int32Array& solid_nodes) {
  if (solid_nodes.ndim() != 2 || solid_nodes.shape(1) != 4) raise_value_error("solid_nodes: expected shape (n, 4)");
  if (solid_nodes.shape(0) > std::numeric_limits<int32_t>::max()) raise_value_error("solid_nodes: too many solids");
  const auto elements = static_cast<int32_t>(solid_nodes.shape(0));
  int32_t faces = 0;
  std::vector<int32_t> owners, nodes;
  int result = -1;  // -1: no storage
  run_without_gil(
      [&] { result = extract_surface(node_count, elements, solid_nodes.data(), nullptr, faces, owners, nodes); });
  if (result != 1) raise_no_storage();
  owners.resize(static_cast<size_t>(faces));
  nodes.resize(3 * static_cast<size_t>(faces));
  return py::make_tuple(owning(std::move(owners), {faces}), owning(std::move(nodes), {faces, 3}));
}

// The positions among `face_nodes` (nFace, 3) of the faces a pressure step
// with these item nodes loads, as the V2 conversion selects them.
py::array pressure_faces(const Int32Array& item_node, const Int32Array& face_nodes) {
  if (item_node.ndim() != 1) raise_value_error("item_node: expected shape (n,)");
  if (face_nodes.ndim() != 2 || face_nodes.shape(1) != 3) raise_value_error("faces: expected shape (n, 3)");
  if (item_node.shape(0) > std::numeric_limits<int32_t>::max() ||
      face_nodes.shape(0) > std::numeric_limits<int32_t>::max()) {
    raise_value_error("too many items or faces");
  }
  std::vector<int32_t> selection;
  int result = -1;  // -1: no storage
  run_without_gil([&] {
    result = select_pressure_faces(static_cast<int32_t>(item_node.shape(0)), item_node.data(),
                                   static_cast<int32_t>(face_nodes.shape(0)), face_nodes.data(), selection);
  });
  if (result != 1) raise_no_storage();
  const auto n = static_cast<py::ssize_t>(selection.size());
  return owning(std::move(selection), {n});
}

namespace {

// A pending signal (Ctrl-C), as the interpreter tells it: asked with the GIL
// held for the moment, on the thread that called convert, which is the run's
// calling thread (the interpreter handles signals on its main thread only;
// elsewhere the answer is always no).
struct PendingSignal {
  bool raised = false;  // the interpreter's exception for it is set
};

bool signal_pending(void* context) {
  py::gil_scoped_acquire held;
  if (PyErr_CheckSignals() == 0) return false;
  static_cast<PendingSignal*>(context)->raised = true;
  return true;
}

}  // namespace

// Runs the converter in this process with `args` (its command line without
// the program name), on `threads` threads (0: as MKDECK_THREADS or the CPUs
// say). Returns (status, the text that would have gone to standard error,
// whether the messages all went into the log file). The GIL is let go for
// the run, and nothing of a run is shared with another: conversions in
// several Python threads go side by side. A pending signal stops the run
// (the deck closed without END) and its exception is raised.
py::tuple convert(const std::vector<std::string>& args, int threads) {
  std::vector<const char*> argv{"mkdeck"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  int status = 0;
  std::string text;
  bool into_file = false;
  PendingSignal pending;
  Interruption interruption(&signal_pending, &pending);
  {
    py::gil_scoped_release unlocked;
    RunOptions options = options_from_environment();
    if (threads > 0) options.threads = threads;
    options.interruption = &interruption;
    status = run_mkdeck(static_cast<int>(argv.size()), argv.data(), options, &text, &into_file);
  }
  if (pending.raised) throw py::error_already_set();
  return py::make_tuple(status, py::bytes(text), into_file);
}

}  // namespace mkdeck::python

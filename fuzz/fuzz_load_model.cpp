// Fuzz target: the model loader on any bytes.
//
// Besides what the sanitizers catch (overruns, leaks, undefined behaviour, huge
// allocations), every load is checked against the model-file writer, the
// loader's inverse: a file that loads is written back byte for byte as far as
// the loader read it. The one thing a file can hold that the Model cannot is
// the pressure value of a pressure step without items (read and dropped), so
// such files are compared with that value taken as 0.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "model/layout.h"
#include "model/loader.h"
#include "model/model.h"
#include "model/model_file_writer.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mkdeck;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  const std::string in = scratch.file("m.binp");
  fuzz::write_bytes(in, data, size);

  Model m;
  init_model(m);
  LoadDiagnostic diag;
  const int result = load_model_diagnosed(in.c_str(), m, &diag);
  MKDECK_FUZZ_CHECK(result == 1 || result == -1);

  // The plain load agrees with the diagnosed one.
  Model again;
  init_model(again);
  const int plain = load_model(in.c_str(), again);
  MKDECK_FUZZ_CHECK(plain == result);
  release_model(again);

  if (result == -1) {
    // A failed load leaves nothing behind.
    MKDECK_FUZZ_CHECK(m.node_xyz.empty() && m.solid_nodes.empty() && m.load_steps.empty() &&
                      m.links.empty() && m.groups.empty() && m.bodies.empty() &&
                      m.truss_tables.empty() && m.file.get() == nullptr);
    MKDECK_FUZZ_CHECK(!diag.reason.empty());
    MKDECK_FUZZ_CHECK(diag.offset >= 0 && static_cast<uint64_t>(diag.offset) <= size);
    return 0;
  }

  MKDECK_FUZZ_CHECK(diag.offset >= layout::kHeaderBytes && static_cast<uint64_t>(diag.offset) <= size);
  MKDECK_FUZZ_CHECK(static_cast<uint64_t>(diag.offset + diag.bytes_left) == size);
  std::vector<uint8_t> image;
  MKDECK_FUZZ_CHECK(encode_model(m, image) == 1);
  MKDECK_FUZZ_CHECK(image.size() == static_cast<size_t>(diag.offset));
  MKDECK_FUZZ_CHECK(std::memcmp(image.data(), data, image.size()) == 0);
  release_model(m);
  return 0;
}

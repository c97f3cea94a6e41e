// The inputs that fuzzing found faults with, kept in tests/reliability/inputs
// (one model file each; a line in inputs/README.md says what each one did).
// Each is loaded, with the load checked against the model-file writer, and run
// through both pipelines with the checks that every conversion must pass.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/loader.h"
#include "model/model_file_writer.h"
#include "reliability_support.h"

namespace mkdeck::reliability {
namespace {

std::vector<std::string> kept_inputs() {
  std::vector<std::string> names;
  if (DIR* d = opendir(MKDECK_RELIABILITY_INPUTS)) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".binp") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeptInputs, LoadAndConvertSoundly) {
  const std::vector<std::string> names = kept_inputs();
  ScratchDir dir;
  for (const std::string& name : names) {
    const std::string path = std::string(MKDECK_RELIABILITY_INPUTS) + "/" + name;
    const std::string bytes = file_bytes(path);
    put_file(dir.file("m.binp"), std::vector<uint8_t>(bytes.begin(), bytes.end()));

    Model m;
    init_model(m);
    LoadDiagnostic diag;
    AllocationCount count;
    arm_allocations(0);
    const int loaded = load_model_diagnosed(dir.file("m.binp").c_str(), m, &diag);
    if (loaded == 1) {
      std::vector<uint8_t> image;
      EXPECT_EQ(encode_model(m, image), 1) << name;
      EXPECT_EQ(image.size(), static_cast<size_t>(diag.offset)) << name;
    }
    release_model(m);
    count = disarm_allocations();
    EXPECT_EQ(count.still_held, 0) << name;

    for (int dialect : {0, 1}) {
      const Outcome o = convert_armed(dialect, dir.file("m.binp"), dir.file("out.inp"), dir.file("run.log"), 0, count);
      EXPECT_TRUE(sound_outcome(o)) << name << ", dialect " << dialect;
      if (o.result == 1) {
        EXPECT_EQ(census_of(dir.file("m.binp"), dialect, o.deck), "") << name;
      }
      EXPECT_EQ(count.still_held, 0) << name << ", dialect " << dialect;
      unlink(dir.file("out.inp").c_str());
      unlink(dir.file("run.log").c_str());
    }
  }
  std::printf("  %zu kept inputs replayed\n", names.size());
}

}  // namespace
}  // namespace mkdeck::reliability

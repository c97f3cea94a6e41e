/*
 * Implements the box command: it parses the operands, builds an N x N x N cube model in the chosen
 * dialect, and writes it as a model file through an OutputFile that is committed only after the
 * whole write succeeds. Options start with two dashes; only --v1 is known, and V2 is the default.
 * The closing report goes to the error stream when the output is standard output, so it never
 * mixes with the file's bytes.
 */
#include "tools/binp/box.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/codes.h"
#include "model/model.h"
#include "model/model_file_writer.h"
#include "tools/binp/binp.h"
#include "tools/binp/output_file.h"
#include "tools/binp/text.h"
#include "tools/box_model.h"

namespace mkdeck::binp {
namespace {

// N as a decimal number of digits only, 1 to kLargestBox; 0 otherwise.
int box_size(const std::string& text) {
  // An empty operand gives 0, which the caller reports as an invalid N.
  if (text.empty()) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    // Clamping at kLargestBox + 1 keeps n from overflowing on long digit strings while still
    // marking them too large. "0005" gives 5, while "0" and a huge number both give 0.
    n = std::min(n * 10 + (c - '0'), kLargestBox + 1);
  }
  return n <= kLargestBox ? n : 0;
}

}  // namespace

int run_box(const std::vector<std::string>& operands, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  SolverType dialect = SolverType::kV2;
  for (const std::string& arg : operands) {
    if (arg == "--v1") {
      dialect = SolverType::kV1;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      err << "binp: box: unknown option " << arg << '\n';
      write_overview(err);
      return kExitFailure;
    } else {
      names.push_back(arg);
    }
  }
  // Exactly two operands are needed, N and then OUT. --v1 may appear anywhere among them.
  if (names.size() != 2) {
    write_overview(err);
    return kExitFailure;
  }
  const int n = box_size(names[0]);
  if (n == 0) {
    err << "binp: box: N is a whole number from 1 to " << kLargestBox << ", not \"" << names[0] << "\"\n";
    return kExitFailure;
  }
  const std::string& out_path = names[1];
  Model model;
  // Any result other than 1 is reported as a lack of storage.
  if (make_box_model(n, code(dialect), model) != 1) {
    err << "binp: box: no storage for a box of n = " << n << '\n';
    return kExitFailure;
  }
  std::string error;
  // A 1 MiB fully buffered stream. The vector is declared before file, so it is destroyed after
  // the stream that uses it.
  std::vector<char> buffer(size_t{1} << 20);  // outlives the file's stream
  OutputFile file;
  if (file.open(out_path, error) != 1) {
    err << "binp: " << error << '\n';
    return kExitFailure;
  }
  std::setvbuf(file.file(), buffer.data(), _IOFBF, buffer.size());
  const int64_t size = model_file_size(model);
  // Cleared so that a failure without a system error prints no reason.
  errno = 0;
  if (write_model_file(model, file.file()) != 1) {
    const int why = errno;  // of the write that failed
    // On failure, the partial output is discarded rather than committed.
    file.discard();
    err << "binp: cannot write " << out_path;
    if (why != 0) err << ": " << std::strerror(why);
    err << '\n';
    return kExitFailure;
  }
  if (file.commit(error) != 1) {
    err << "binp: " << error << '\n';
    return kExitFailure;
  }
  // When OUT is standard output, the report goes to the error stream instead.
  std::ostream& report = file.to_standard_output() ? err : out;
  report << "wrote " << out_path << ": " << kSolverTypes.of(dialect).name << " box of n = " << n << ", "
         << counted(model.nNodes, "node", "nodes") << ", " << counted(model.nSolid, "solid", "solids") << " ("
         << model.nRubb << " rubber), " << counted(size, "byte", "bytes") << '\n';
  return finish_output(kExitOk, out, err);
}

}  // namespace mkdeck::binp

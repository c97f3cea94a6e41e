// Helpers of the binp tests: runs of the tool (in process and as a program),
// model files in scratch directories, and the Python interpreter with VTK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"
#include "support/test_support.h"

namespace mkdeck::binp::test {

struct BinpRun {
  int status = -1;
  std::string out;
  std::string err;
};

// run_binp in this process, with its output captured.
BinpRun binp(const std::vector<std::string>& args);

// The binp program itself.
BinpRun binp_program(const std::vector<std::string>& args);

// Writes `m` (encode_model) to `name` in `dir`; returns the path.
std::string write_model(const mkdeck::test::TempDir& dir, const std::string& name, const Model& m);
std::string write_bytes(const mkdeck::test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes);

// A Python interpreter that can import vtk ("/usr/bin/python3" is tried before
// "python3" on the path), or "" when there is none.
std::string vtk_python();

// Runs a shell command; returns its exit status and its standard output.
int run_command(const std::string& command, std::string& out);

}  // namespace mkdeck::binp::test

/*
 * Runs the binp tool for tests in two ways and returns both as a BinpRun of exit status, standard
 * output and standard error. binp calls run_binp in this process with string streams. binp_program
 * starts the BINP_BINARY program through the shell with every argument single-quoted, standard
 * error in a scratch file and standard input from /dev/null. The other helpers write model bytes
 * into scratch directories and look for a Python that can import vtk.
 */
#include "binp/binp_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "support/model_fixtures.h"
#include "tools/binp/binp.h"

namespace mkdeck::binp::test {

BinpRun binp(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  BinpRun run;
  run.status = run_binp(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

namespace {

// Wraps s in single quotes for the shell, and each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += '\'';
  return q;
}

}  // namespace

int run_command(const std::string& command, std::string& out) {
  out.clear();
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  // Only a normal exit gives its exit code; a death by signal gives -1, as does a popen that
  // fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BinpRun binp_program(const std::vector<std::string>& args) {
  mkdeck::test::TempDir scratch;
  std::string command = quote(BINP_BINARY);
  for (const std::string& a : args) {
    command += ' ';
    command += quote(a);
  }
  command += " 2>";
  command += quote(scratch.file("err"));
  command += " </dev/null";
  BinpRun run;
  run.status = run_command(command, run.out);
  run.err = mkdeck::test::read_file(scratch.file("err"));
  return run;
}

std::string write_model(const mkdeck::test::TempDir& dir, const std::string& name, const Model& m) {
  return write_bytes(dir, name, mkdeck::test::model_file_bytes(m));
}

std::string write_bytes(const mkdeck::test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.file(name);
  mkdeck::test::write_file(path, bytes);
  return path;
}

std::string vtk_python() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string out;
    std::string command = python;
    command += " -c 'import vtk' >/dev/null 2>&1";
    if (run_command(command, out) == 0) return python;
  }
  return "";
}

}  // namespace mkdeck::binp::test

// binp import: a mesh file made into a model file by the Python module's
// `binp._import_command`, run with the interpreter the module is built for
// (Debian's /usr/bin/python3, which has gmsh and meshio). The module is found
// beside this program: in the build tree, build/python; installed, the Python
// directory under the prefix this program is installed in. The interpreter
// runs isolated (-I: no PYTHON* variables, no user site) and writes no
// bytecode (-B), so nothing in the environment changes which code runs.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tools/binp/binp.h"

namespace mkdeck::binp {
namespace {

namespace fs = std::filesystem;

// The folder that holds the `binp` package for this program, or "" when none.
std::string package_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  const fs::path here = self.parent_path();
  const auto has_package = [](const fs::path& folder) {
    std::error_code e;
    return fs::is_regular_file(folder / "binp" / "_import_command.py", e);
  };
  // The build tree: this program is tools/binp/binp there.
  if (fs::equivalent(here, fs::path(BINP_BUILD_DIR), ec) && has_package(BINP_BUILD_PYTHON_DIR)) {
    return BINP_BUILD_PYTHON_DIR;
  }
  // Installed: PREFIX/bin/binp, the package in PREFIX's Python directory.
  if (here.filename() != "bin") return "";
  const fs::path prefix = here.parent_path();
  std::vector<fs::path> candidates;
  if (std::strlen(BINP_PYTHON_INSTALL_DIR) > 0 && fs::path(BINP_PYTHON_INSTALL_DIR).is_relative()) {
    candidates.push_back(prefix / BINP_PYTHON_INSTALL_DIR);
  }
  candidates.push_back(prefix / "lib" / "python3" / "dist-packages");
  for (const fs::directory_entry& entry : fs::directory_iterator(prefix / "lib", ec)) {
    if (entry.path().filename().string().rfind("python3.", 0) == 0) candidates.push_back(entry.path() / "dist-packages");
  }
  for (const fs::path& folder : candidates) {
    if (has_package(folder)) return folder.string();
  }
  return "";
}

// Put in sys.path first, the package's command is run with the arguments
// after the folder.
constexpr const char* kBootstrap =
    "import sys; sys.path.insert(0, sys.argv.pop(1)); "
    "from binp._import_command import main; sys.exit(main(sys.argv[1:]))";

}  // namespace

int run_import(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string folder = package_folder();
  if (folder.empty()) {
    err << "binp import: the Python module binp is not beside this program (it is built when pybind11 is "
           "installed: bash tools/ensure_deps.sh python)\n";
    return kExitFailure;
  }
  std::vector<std::string> words = {BINP_PYTHON, "-I", "-B", "-c", kBootstrap, folder};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  out.flush();
  err.flush();
  ::execv(BINP_PYTHON, argv.data());
  const int error = errno;
  err << "binp import: cannot run " << BINP_PYTHON << ": " << std::strerror(error) << '\n';
  return kExitFailure;
}

}  // namespace mkdeck::binp

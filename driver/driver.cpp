#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "convert/pipelines.h"
#include "driver/run_log.h"

namespace mkdeck {
namespace {

constexpr const char* kUsage =
    "### ERROR!! ###\n"
    "   Usage:\n"
    "        mkdeck [IN-FILENAME] [OUT-FILENAME] (option LOG filename)\n"
    "    or  mkdeck\n";

constexpr const char* kNotExist = "\n### ERROR!! ###\nIN-NAME(%s) is not exist !\n";
constexpr const char* kNotBinp = "\n### ERROR!! ###\nIN-NAME(%s) is not [.BINP] format !\n";
constexpr const char* kNoSolverType = "\n### ERROR!! ###\nIN-NAME(%s) is Read-Error(solver_type) !\n";
constexpr int kFailure = -1;

// Reads the header: 1 with the dialect word, or -1 after logging the failure.
int check_header(const std::string& in_name, const std::string& log_name, int32_t& solver_type) {
  std::FILE* f = std::fopen(in_name.c_str(), "rb");
  if (f == nullptr) {
    RunLog::write(log_name, compose(kNotExist, in_name));
    return -1;
  }
  unsigned char magic[8];
  if (std::fread(magic, 1, 8, f) != 8 || std::memcmp(magic, "EXE100", 6) != 0) {
    RunLog::write(log_name, compose(kNotBinp, in_name));
    std::fclose(f);
    return -1;
  }
  unsigned char word[4];
  if (std::fread(word, 1, 4, f) != 4) {
    RunLog::write(log_name, compose(kNoSolverType, in_name));
    std::fclose(f);
    return -1;
  }
  std::fclose(f);
  uint32_t bits = uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 |
                  uint32_t{word[3]} << 24;
  solver_type = static_cast<int32_t>(bits);
  return 1;
}

}  // namespace

int run_mkdeck(int argc, const char* const* argv) {
  std::string in_name, out_name, log_name;
  int args = argc - 1;
  if (args != 0 && args != 2 && args != 3) {
    std::fputs(kUsage, stderr);
    std::fflush(stderr);
    return kFailure;
  }
  try {
    in_name = args == 0 ? "EXEC.BINP" : argv[1];
    out_name = args == 0 ? "EXEC.INP" : argv[2];
    log_name = args == 0 ? "mkdeck.log" : args == 3 ? argv[3] : "";
  } catch (const std::bad_alloc&) {
    return kFailure;  // no storage for the names: nothing can be reported
  }

  RunLog::start(log_name, "\n--- DATA CHECK START ---\n");
  int32_t solver_type = 0;
  if (check_header(in_name, log_name, solver_type) != 1) return kFailure;

  if (solver_type == 0) {
    RunLog::write(log_name, "\n SOLVER-TYPE = V1\n");
  } else if (solver_type == 1) {
    RunLog::write(log_name, "\n SOLVER-TYPE = V2\n");
  } else {
    RunLog::write(log_name, "\n### ERROR!! ###\n SOLVER-TYPE = UNKNOWN\n");
    return kFailure;
  }
  RunLog::write(log_name, "\n--- DATA CHECK COMPLETE ---\n\n");

  if (solver_type == 0) {
    if (write_solv1(in_name.c_str(), out_name.c_str(), log_name.c_str()) != 1) {
      RunLog::write(log_name, "\n### ERROR!! ###\n FUNC [write_solv1] failed\n");
      return kFailure;
    }
  } else {
    if (write_solv2(in_name.c_str(), out_name.c_str(), log_name.c_str()) != 1) {
      RunLog::write(log_name, "\n### ERROR!! ###\n FUNC [write_solv2] failed\n");
      return kFailure;
    }
  }
  return 0;
}

}  // namespace mkdeck

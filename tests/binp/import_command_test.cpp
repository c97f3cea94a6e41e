// How binp import takes the end of the interpreter it runs: the command's own
// status when the command reported it, a named failure otherwise, and the
// interrupts passed on and answered in kind. The interpreter is a stand-in
// (import_stand_in/python) that this test's copy of import_command.cpp runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/binp/binp.h"

namespace mkdeck::binp {
namespace {

struct Ended {
  std::vector<std::string> steps;
  int status;
  std::string says;  // on standard error; "" for nothing
};

TEST(ImportCommand, AStatusCountsOnlyWhenTheCommandReportedIt) {
  const Ended cases[] = {
      {{"report", "0", "exit", "0"}, 0, ""},
      {{"report", "1", "exit", "1"}, 1, ""},
      {{"report", "2", "exit", "2"}, 2, ""},
      // A library that ends the interpreter with exit(1) is no "written, with warnings".
      {{"exit", "1"}, 2, "ended with exit status 1 before the import finished\n"},
      {{"exit", "0"}, 2, "ended with exit status 0 before the import finished\n"},
      {{"report", "0", "exit", "120"}, 2, "ended with exit status 120 after the import reported status 0\n"},
      {{"report", "3", "exit", "3"}, 2, "ended with exit status 3 after the import reported status 3\n"},
      {{"signal", "SEGV"}, 2, "ended by signal 11 (Segmentation fault) before the import finished\n"},
      {{"report", "1", "signal", "KILL"}, 2, "ended by signal 9 (Killed) after the import reported status 1\n"},
  };
  for (const Ended& c : cases) {
    std::vector<std::string> args = {"mesh.msh", "out.binp"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    std::ostringstream out, err;
    const int status = run_import(args, out, err);
    const std::string steps = ::testing::PrintToString(c.steps);
    EXPECT_EQ(status, c.status) << steps;
    EXPECT_EQ(out.str(), "") << steps;
    if (c.says.empty()) {
      EXPECT_EQ(err.str(), "") << steps;
    } else {
      EXPECT_EQ(err.str(), "binp import: " BINP_PYTHON " " + c.says) << steps;
    }
  }
}

// binp import run to its end in a death test's child, started with the
// interrupts as they are by default but for `ignored`, and `signal` (if not
// 0) sent to binp alone 300 ms after the start.
[[noreturn]] void import_then_exit(const std::vector<std::string>& steps, int signal = 0, int ignored = 0) {
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, s == ignored ? SIG_IGN : SIG_DFL);
  if (signal != 0) {
    std::thread([signal] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(::getpid(), signal);
    }).detach();
  }
  std::vector<std::string> args = {"mesh.msh", "out.binp"};
  args.insert(args.end(), steps.begin(), steps.end());
  std::ostringstream out;
  std::ostringstream err;
  std::_Exit(run_import(args, out, err));
}

TEST(ImportCommandDeathTest, AnInterpreterEndedByAnInterruptEndsBinpByIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& [name, signal] : {std::pair{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}) {
    EXPECT_EXIT(import_then_exit({"signal", name}), ::testing::KilledBySignal(signal), "") << name;
  }
  // An interrupt binp was started ignoring is ignored by the interpreter too.
  EXPECT_EXIT(import_then_exit({"signal", "INT", "report", "0", "exit", "0"}, 0, SIGINT),
              ::testing::ExitedWithCode(0), "");
}

TEST(ImportCommandDeathTest, AnInterruptSentToBinpReachesTheInterpreter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // Sent to binp alone once the stand-in sleeps: binp, passing it on, waits
    // for the stand-in to end by it (were it not passed on, the stand-in
    // would sleep 30 s and binp then fail with a message, not a signal).
    EXPECT_EXIT(import_then_exit({"sleep"}, signal), ::testing::KilledBySignal(signal), "") << signal;
  }
}

}  // namespace
}  // namespace mkdeck::binp

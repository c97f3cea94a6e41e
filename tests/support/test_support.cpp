/*
 * Implements the suite's shared helpers: self-removing scratch directories, whole-file reads and
 * writes, thread counts taken from /proc, decks captured from a body writing to a DeckUnit, and
 * runs in forked children. run_mkdeck_program sends the child's standard output and error to files
 * in its own TempDir and reads them back after waitpid. convert_model builds on it, saving the
 * model into a scratch directory and running the program there. in_child passes the peak-memory
 * growth of its child back through a pipe before the exit status is collected.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "deck/deck_unit.h"
#include "model/model_file_writer.h"

namespace mkdeck::test {

TempDir::TempDir() {
  char templ[] = "/tmp/mkdeck-test-XXXXXX";
  char* made = mkdtemp(templ);
  // When mkdtemp fails, path_ falls back to "/tmp", which the destructor leaves in place.
  path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps removal failures from throwing out of the destructor.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int threads_now() {
  int n = 0;
  // Every entry not starting with '.' counts as one task, so "." and ".." are skipped.
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

int threads_once(int expected) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int now = threads_now();
  // After 5 s the last count is returned even when it is not `expected`.
  while (now != expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = threads_now();
  }
  return now;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string capture_deck(const std::function<void(DeckUnit&)>& body, Workers* workers, int64_t chunk_cards) {
  TempDir dir;
  std::string name = dir.file("deck.inp");
  DeckUnit deck(workers);
  DeckSeams seams;
  seams.chunk_cards = chunk_cards;
  deck.set_seams(seams);
  int32_t status = 1;
  open_deck(deck, name.c_str(), static_cast<int32_t>(name.size()), status);
  body(deck);
  // The file is read only after close_deck, once the deck is closed.
  close_deck(deck, status);
  return read_file(name);
}

std::string cards(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

namespace {

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

ProcessResult run_mkdeck_program(const std::vector<std::string>& args, const std::string& cwd) {
  ProcessResult result;
  TempDir scratch;
  std::string err_path = scratch.file("stderr"), out_path = scratch.file("stdout");
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    dup2(out, 1);
    // A failed chdir exits with 127, the same code as a failed execv, so the parent cannot tell
    // the two apart.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string program = MKDECK_BINARY;
    argv.push_back(program.data());
    // execv needs non-const char*, so the arguments are copied before their data is taken.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child ended by a signal leaves exit_status at -1.
  if (WIFEXITED(wstatus)) result.exit_status = WEXITSTATUS(wstatus);
  int fd = open(err_path.c_str(), O_RDONLY);
  result.err = drain(fd);
  close(fd);
  fd = open(out_path.c_str(), O_RDONLY);
  result.out = drain(fd);
  close(fd);
  return result;
}

Conversion convert_model(const Model& model, const std::string& out) {
  TempDir dir;
  Conversion run;
  // A failed save returns the default Conversion: exit_status -1 and deck_exists false.
  if (save_model(model, dir.file("m.binp").c_str()) != 1) return run;
  run.process = run_mkdeck_program({"m.binp", out, "run.log"}, dir.path());
  // Only out.inp is checked, so with another OUT name deck_exists stays false.
  run.deck_exists = file_exists(dir.file("out.inp"));
  run.deck = read_file(dir.file("out.inp"));
  run.log = read_file(dir.file("run.log"));
  return run;
}

ChildRun in_child(const std::function<int()>& body) {
  int fds[2];
  // Without a pipe, the default ChildRun {-1, -1} comes back.
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const int result = body();
    getrusage(RUSAGE_SELF, &after);
    const long growth = after.ru_maxrss - before.ru_maxrss;
    // Exit 100 when the growth cannot be written; the parent's read then comes up short and
    // growth_kb becomes -1.
    if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(100);
    // Only the low 8 bits reach the parent: a result of 258 is seen as 2.
    _exit(result & 0xff);
  }
  close(fds[1]);
  ChildRun run;
  if (read(fds[0], &run.growth_kb, sizeof run.growth_kb) != sizeof run.growth_kb) run.growth_kb = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace mkdeck::test

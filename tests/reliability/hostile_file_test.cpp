// Hostile model files through the whole conversion, in-process: every
// truncation and every single-byte change (set to 0x00, to 0xFF, and plus 1) of
// small valid files of both dialects, half of them written over an old deck.
// No run may crash, hang or leak; each ends with -1 or with a complete deck. Counts that claim more data than the file
// holds must fail before any large storage is obtained: a sweep that writes a
// huge count over every offset of the files runs in a forked child, whose
// largest single request and peak memory are checked.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "support/model_fixtures.h"

namespace mkdeck::reliability {
namespace {

struct Subject {
  std::string name;
  int dialect;
  std::vector<uint8_t> bytes;
};

std::vector<Subject> subjects() {
  return {{"sample V1", 0, image_of(test::sample_v1_model())},
          {"sample V2", 1, image_of(test::sample_v2_model())}};
}

using Clock = std::chrono::steady_clock;

// Runs one damaged file through the pipeline of its dialect and checks the
// outcome; returns the result. With `existing` the deck is written over that
// old deck: a run that opened the deck leaves none of it, one that did not
// leaves it as it was.
int run_damaged(const ScratchDir& dir, int dialect, const std::vector<uint8_t>& bytes, const std::string& what,
                double& slowest, const std::string* existing = nullptr) {
  dir.clear();
  const std::string in = dir.file("m.binp");
  put_file(in, bytes);
  AllocationCount count;
  const auto start = Clock::now();
  Outcome o = convert_armed(dialect, in, dir.file("out.inp"), dir.file("run.log"), 0, count, existing);
  slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
  if (existing != nullptr) {
    if (deck_was_opened(o.log)) {
      EXPECT_TRUE(free_of_stale_cards(o.deck)) << what << ": the old deck was left in the new one";
    } else {
      EXPECT_EQ(o.result, -1) << what;
      EXPECT_TRUE(o.deck == *existing) << what << ": a deck that was not opened changed";
      o.deck.clear();
      o.deck_exists = false;
    }
  }
  EXPECT_TRUE(sound_outcome(o)) << what;
  if (o.result == 1) {
    EXPECT_EQ(census_of(in, dialect, o.deck), "") << what;
  }
  EXPECT_EQ(count.still_held, 0) << what;
  EXPECT_TRUE(file_bytes(in) == std::string(bytes.begin(), bytes.end())) << what << ": the model file changed";
  for (const std::string& name : dir.names()) {
    EXPECT_TRUE(name == "m.binp" || name == "out.inp" || name == "run.log") << what << ": " << name;
  }
  return o.result;
}

TEST(HostileFiles, EveryTruncationFailsWithoutADeck) {
  ScratchDir dir;
  double slowest = 0;
  size_t runs = 0;
  for (const Subject& s : subjects()) {
    for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
      const std::vector<uint8_t> bytes(s.bytes.begin(), s.bytes.begin() + static_cast<long>(cut));
      const std::string what = s.name + " cut to " + std::to_string(cut) + " bytes";
      EXPECT_EQ(run_damaged(dir, s.dialect, bytes, what, slowest), -1) << what;
      EXPECT_FALSE(file_bytes(dir.file("out.inp")).size() > 0) << what;
      ++runs;
    }
  }
  std::printf("  %zu truncations, slowest run %.3f s\n", runs, slowest);
  EXPECT_LT(slowest, 5.0);
}

// Every other change is converted over an old deck.
TEST(HostileFiles, EverySingleByteChange) {
  ScratchDir dir;
  double slowest = 0;
  size_t runs = 0, complete = 0;
  const std::string stale = stale_deck(16 * 1024);
  for (const Subject& s : subjects()) {
    for (size_t at = 0; at < s.bytes.size(); ++at) {
      const uint8_t was = s.bytes[at];
      for (const uint8_t now : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(was + 1)}) {
        if (now == was) continue;
        std::vector<uint8_t> bytes = s.bytes;
        bytes[at] = now;
        const std::string what = s.name + ", byte " + std::to_string(at) + " set to " + std::to_string(now);
        if (run_damaged(dir, s.dialect, bytes, what, slowest, runs % 2 == 1 ? &stale : nullptr) == 1) ++complete;
        ++runs;
      }
    }
  }
  std::printf("  %zu changed files, %zu converted completely, slowest run %.3f s\n", runs, complete, slowest);
  EXPECT_LT(slowest, 5.0);
}

// The sweep of the forked child: every field of every file (all fields are 4
// or 8 bytes long, so each starts at a multiple of 4) gets each huge count
// written over its first four bytes, and the file is converted. Reports the
// largest single storage request over all runs.
size_t huge_count_sweep(const ScratchDir& dir, size_t& runs, double& slowest) {
  size_t largest = 0;
  for (const Subject& s : subjects()) {
    for (size_t at = 0; at + 4 <= s.bytes.size(); at += 4) {
      for (const uint32_t huge : {0x7FFFFFFFu, 0x10000000u, 0x00100000u}) {
        std::vector<uint8_t> bytes = s.bytes;
        std::memcpy(bytes.data() + at, &huge, 4);
        dir.clear();
        put_file(dir.file("m.binp"), bytes);
        AllocationCount count;
        const auto start = Clock::now();
        convert_armed(s.dialect, dir.file("m.binp"), dir.file("out.inp"), dir.file("run.log"), 0, count);
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
        largest = std::max(largest, count.largest);
        ++runs;
      }
    }
  }
  return largest;
}

struct ChildReport {
  size_t largest = 0;
  size_t runs = 0;
  double slowest = 0;
};

// Peak resident memory (kB) of a forked child that runs `body`, and what the
// body reported through a pipe.
long peak_of_child(bool sweep, ChildReport& report) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ChildReport r;
    if (sweep) {
      ScratchDir dir;
      r.largest = huge_count_sweep(dir, r.runs, r.slowest);
    }
    const ssize_t w = write(fds[1], &r, sizeof r);
    _exit(w == sizeof r ? 0 : 1);
  }
  close(fds[1]);
  const ssize_t got = read(fds[0], &report, sizeof report);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got != sizeof report || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

TEST(HostileFiles, HugeCountsFailBeforeObtainingStorage) {
  ChildReport idle, sweep;
  const long baseline = peak_of_child(false, idle);
  const long peak = peak_of_child(true, sweep);
  ASSERT_GT(baseline, 0);
  ASSERT_GT(peak, 0) << "the sweep's child did not finish";
  std::printf("  %zu runs with huge counts; largest request %zu bytes; peak %ld kB (idle child %ld kB); "
              "slowest run %.3f s\n", sweep.runs, sweep.largest, peak, baseline, sweep.slowest);
  EXPECT_LT(sweep.slowest, 5.0);
  // The deck's block buffer (1 MiB) is the largest storage a run of these small
  // files needs; nothing may come near what the counts claim.
  EXPECT_LE(sweep.largest, size_t{2} << 20);
#if defined(__SANITIZE_ADDRESS__)
  const long allowance_kb = 512 * 1024;  // the sanitizer keeps freed storage in quarantine
#else
  const long allowance_kb = 64 * 1024;
#endif
  EXPECT_LT(peak - baseline, allowance_kb);
}

}  // namespace
}  // namespace mkdeck::reliability

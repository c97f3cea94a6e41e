#include "reliability_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "convert/solv1.h"
#include "convert/solv2.h"
#include "deck/deck_unit.h"
#include "deck_census.h"
#include "model/model_file_writer.h"
#include "tools/box_model.h"

namespace mkdeck::reliability {

ScratchDir::ScratchDir() {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string templ = std::string(base) + "/mkdeck-rel-XXXXXX";
    if (mkdtemp(templ.data()) != nullptr) {
      path_ = templ;
      return;
    }
  }
  ADD_FAILURE() << "no scratch directory";
  path_ = "/nonexistent";
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::set<std::string> ScratchDir::names() const {
  std::set<std::string> out;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
  }
  return out;
}

void ScratchDir::clear() const {
  for (const std::string& n : names()) unlink(file(n).c_str());
}

void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  ASSERT_EQ(std::fclose(f), 0);
}

std::vector<uint8_t> image_of(const Model& m) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(encode_model(m, bytes), 1);
  return bytes;
}

Model box_model(int32_t n, int32_t solver_type) {
  Model m;
  init_model(m);
  EXPECT_EQ(make_box_model(n, solver_type, m), 1);
  return m;
}

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

namespace {

// As write_solv1/2(in, out, log) do, with the options given.
int run_pipeline(int dialect, const char* in, const char* out, const char* log, const RunOptions& options) {
  std::string name;
  try {
    name = log;
  } catch (const std::bad_alloc&) {
    return -1;  // no storage for the log's name: nothing can be reported
  }
  RunLog run_log(std::move(name));
  return dialect == 0 ? write_solv1(in, out, run_log, options) : write_solv2(in, out, run_log, options);
}

}  // namespace

std::vector<ThreadSetting> thread_settings() {
  RunOptions one;
  one.threads = 1;
  RunOptions several;
  several.threads = 3;
  several.deck.chunk_cards = 3;
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer only the runs on threads tell anything new.
  (void)one;
  return {{"three threads", several}};
#else
  return {{"one thread", one}, {"three threads", several}};
#endif
}

Outcome convert(int dialect, const std::string& in, const std::string& out, const std::string& log,
                const RunOptions& options) {
  Outcome o;
  unlink(out.c_str());
  unlink(log.c_str());
  const int before = open_descriptors();
  o.result = run_pipeline(dialect, in.c_str(), out.c_str(), log.c_str(), options);
  o.descriptors_left = open_descriptors() - before;
  o.deck = file_bytes(out, &o.deck_exists);
  o.log = file_bytes(log);
  return o;
}

Outcome convert_armed(int dialect, const std::string& in, const std::string& out,
                      const std::string& log, long fail_at, AllocationCount& count,
                      const std::string* existing, const RunOptions& options) {
  Outcome o;
  const char* in_name = in.c_str();
  const char* out_name = out.c_str();
  const char* log_name = log.c_str();
  unlink(out_name);
  unlink(log_name);
  if (existing != nullptr) put_file(out, std::vector<uint8_t>(existing->begin(), existing->end()));
  const int before = open_descriptors();
  arm_allocations(fail_at);
  try {
    o.result = run_pipeline(dialect, in_name, out_name, log_name, options);
  } catch (const std::exception& e) {
    count = disarm_allocations();
    o.escaped = e.what();
    o.result = 0;
  } catch (...) {
    count = disarm_allocations();
    o.escaped = "an exception";
    o.result = 0;
  }
  if (o.escaped.empty()) count = disarm_allocations();
  o.descriptors_left = open_descriptors() - before;
  o.deck = file_bytes(out, &o.deck_exists);
  o.log = file_bytes(log);
  return o;
}

std::string stale_deck(size_t bytes) {
  const std::string card = "STALE" + std::string(93, '9') + "\r\n";
  std::string deck;
  while (deck.size() < bytes) deck += card;
  return deck + "END  \r\n";
}

bool free_of_stale_cards(const std::string& deck) { return deck.find("STALE") == std::string::npos; }

bool deck_was_opened(const std::string& log) { return log.find("   nShell = ") != std::string::npos; }

std::vector<std::string> split_cards(const std::string& deck) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < deck.size()) {
    size_t end = deck.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(deck.substr(start));
      break;
    }
    out.push_back(deck.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

std::string join_cards(const std::vector<std::string>& cards, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < cards.size(); ++i) out += cards[i] + "\r\n";
  return out;
}

size_t end_cards(const std::string& deck) {
  const std::string end = "END  \r\n";
  size_t n = deck.compare(0, end.size(), end) == 0 ? 1 : 0;
  for (size_t at = deck.find("\r\n" + end); at != std::string::npos; at = deck.find("\r\n" + end, at + 1)) {
    ++n;
  }
  return n;
}

std::string census_of(const std::string& in, int dialect, const std::string& deck) {
  Model m;
  init_model(m);
  if (load_model(in.c_str(), m) != 1) return "the model does not load";
  std::string mismatch = census_mismatch(m, dialect, deck);
  release_model(m);
  return mismatch;
}

namespace {

bool card_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '+' || c == '-' || c == '.' || c == '*';
}

}  // namespace

::testing::AssertionResult sound_outcome(const Outcome& o) {
  if (!o.escaped.empty()) return ::testing::AssertionFailure() << o.escaped << " left the pipeline";
  if (o.descriptors_left != 0) {
    return ::testing::AssertionFailure() << o.descriptors_left << " descriptors left open (the deck's?)";
  }
  if (o.result == 1) {
    if (!o.deck_exists) return ::testing::AssertionFailure() << "result 1 without a deck";
    if (o.deck.size() < 7 || o.deck.compare(o.deck.size() - 7, 7, "END  \r\n") != 0) {
      return ::testing::AssertionFailure() << "result 1, but the deck does not end with END";
    }
    if (end_cards(o.deck) != 1) return ::testing::AssertionFailure() << "more than one END card";
    size_t start = 0;
    while (start < o.deck.size()) {
      const size_t cr = o.deck.find('\r', start);
      if (cr == std::string::npos || cr + 1 >= o.deck.size() || o.deck[cr + 1] != '\n') {
        return ::testing::AssertionFailure() << "a card without CR LF at byte " << start;
      }
      if (cr - start > 110) return ::testing::AssertionFailure() << "a card longer than 110 at " << start;
      for (size_t i = start; i < cr; ++i) {
        if (!card_char(o.deck[i])) {
          return ::testing::AssertionFailure() << "character " << int(o.deck[i]) << " at byte " << i;
        }
      }
      start = cr + 2;
    }
    if (o.log.size() < kCompleteLine.size() ||
        o.log.compare(o.log.size() - kCompleteLine.size(), kCompleteLine.size(), kCompleteLine) != 0) {
      return ::testing::AssertionFailure() << "result 1, but the log ends with: " << o.log;
    }
    if (o.log.find("ERROR") != std::string::npos) {
      return ::testing::AssertionFailure() << "result 1 with an error in the log: " << o.log;
    }
    return ::testing::AssertionSuccess();
  }
  if (o.result != -1) return ::testing::AssertionFailure() << "result " << o.result;
  if (end_cards(o.deck) != 0) return ::testing::AssertionFailure() << "a failed run wrote END";
  if (o.log.find("### ERROR!! ") == std::string::npos &&
      o.log.find("memory allocation failure!!") == std::string::npos) {
    return ::testing::AssertionFailure() << "a failed run without an error message: " << o.log;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace mkdeck::reliability

// Allocation failures at every point. The conversion of models with every card
// family, in both dialects, is run once counting the storage requests it makes,
// then once for every n with the n-th request failing. Every such run must
// return (no exception leaves the pipeline or the driver), hold no storage
// afterwards, leave the deck closed, and end either with the complete deck,
// byte for byte, or with -1, one of the pipeline's failure messages as the last
// message of a log that is otherwise the start of the complete run's log, and
// a deck that is the complete deck cut at a card boundary without END. The
// conversions run twice for each n: the deck a new file, and written over an
// old deck, of which nothing may be left once the run has opened the deck.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "deck/deck_unit.h"
#include "driver/driver.h"
#include "reliability_support.h"
#include "support/model_fixtures.h"

namespace mkdeck::reliability {
namespace {

struct Subject {
  std::string name;
  int dialect;
  Model model;
};

std::vector<Subject> subjects() {
  return {{"sample V1", 0, test::sample_v1_model()},
          {"sample V2", 1, test::sample_v2_model()},
          {"box 2 V1", 0, box_model(2, 0)},
          {"box 2 V2", 1, box_model(2, 1)}};
}

bool starts_with(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// The failure messages a run may end with when storage runs out, as logged.
std::vector<std::pair<std::string, std::string>> failure_messages(const std::string& in, const std::string& out) {
  return {{"not [.BINP] format", "\n### ERROR!! ###\nIN-NAME(" + in + ") is not [.BINP] format !\n\n"},
          {"Open-Error", "\n### ERROR!! ###\nOT-NAME(" + out + ") is Open-Error !\n\n"},
          {"memory allocation failure", "\nmemory allocation failure!!\n\n"},
          {"Extract Surface Error", "\n### ERROR!! Extract Surface Error !\n\n"},
          {"Memory Allocation Failure", "\n### ERROR!! Memory Allocation Failure !\n\n"}};
}

TEST(AllocationFailures, EveryRequestOfBothConversions) {
  long injected = 0;
  std::map<std::string, long> outcomes;
  for (const ThreadSetting& setting : thread_settings()) {
  for (const Subject& s : subjects()) {
    ScratchDir dir;
    const std::string in = dir.file("model-file-of-the-run.binp"), out = dir.file("deck-of-the-run.inp"),
                      log = dir.file("log-of-the-run.log");
    put_file(in, image_of(s.model));

    AllocationCount count;
    const Outcome full = convert_armed(s.dialect, in, out, log, 0, count, nullptr, setting.options);
    ASSERT_EQ(full.result, 1) << s.name;
    ASSERT_TRUE(sound_outcome(full)) << s.name;
    EXPECT_EQ(count.still_held, 0) << s.name;
    const long requests = count.requests;
    ASSERT_GT(requests, 5) << s.name;  // the deck, flags, tables, surface (the model views its file)
    const std::vector<std::string> cards = split_cards(full.deck);

    // Every request twice: the deck a new file, and written over an old deck.
    const std::string stale = stale_deck(full.deck.size() + 4096);
    for (long run = 0; run < 2 * requests; ++run) {
      const long n = run / 2 + 1;
      const std::string* existing = run % 2 == 1 ? &stale : nullptr;
      Outcome o = convert_armed(s.dialect, in, out, log, n, count, existing, setting.options);
      const std::string at = setting.name + ", " + s.name + ", request " + std::to_string(n) + " of " + std::to_string(requests) +
                             (existing != nullptr ? " over an old deck" : "");
      ++injected;
      if (existing != nullptr) {
        // A deck that was opened holds nothing of the old one; one that was not
        // (the run ended before, or its open failed) is the old deck as it was.
        if (o.result == -1 && (!deck_was_opened(o.log) || o.log.find("Open-Error") != std::string::npos)) {
          EXPECT_TRUE(o.deck == stale) << at << ": a deck that was not opened changed";
          o.deck.clear();
          o.deck_exists = false;
        } else {
          EXPECT_TRUE(free_of_stale_cards(o.deck)) << at << ": the old deck was left in the new one";
        }
      }
      ASSERT_TRUE(o.escaped.empty()) << at << ": " << o.escaped << " left the pipeline";
      EXPECT_TRUE(count.failed) << at;
      if (n == 1 && o.result == -1 && o.log.empty() && !o.deck_exists) {
        // The first request holds the log's name: without it nothing can be
        // reported, and the run ends at once (the driver reports the failure).
        ++outcomes["no storage for the log name"];
        continue;
      }
      EXPECT_EQ(count.still_held, 0) << at << ": storage not given back";
      EXPECT_TRUE(sound_outcome(o)) << at;
      if (o.result == 1) {
        EXPECT_TRUE(o.deck == full.deck) << at << ": a deck reported complete differs";
        EXPECT_EQ(o.log, full.log) << at;
        ++outcomes["went through"];
        continue;
      }
      ASSERT_EQ(o.result, -1) << at;
      std::string message;
      for (const auto& [name, text] : failure_messages(in, out)) {
        if (o.log.size() >= text.size() && o.log.compare(o.log.size() - text.size(), text.size(), text) == 0) {
          message = name;
          EXPECT_TRUE(starts_with(full.log, o.log.substr(0, o.log.size() - text.size())))
              << at << ": the log before the failure is not that of the complete run:\n" << o.log;
        }
      }
      EXPECT_FALSE(message.empty()) << at << ": the log does not end with a failure message:\n" << o.log;
      ++outcomes[message];
      if (message == "not [.BINP] format" || message == "Open-Error") {
        EXPECT_FALSE(o.deck_exists) << at;
      } else {
        EXPECT_TRUE(o.deck_exists) << at;
        EXPECT_TRUE(o.deck == join_cards(cards, split_cards(o.deck).size())) << at << ": not the deck cut at a card";
      }
    }
  }
  }
  std::printf("  injected %ld allocation failures:", injected);
  for (const auto& [what, n] : outcomes) std::printf(" %s %ld;", what.c_str(), n);
  std::printf("\n");
}

// The driver, in-process as the program runs it: no exception leaves it, and
// its status agrees with the deck.
TEST(AllocationFailures, EveryRequestOfTheDriver) {
  long injected = 0, names_lost = 0;
  for (const ThreadSetting& setting : thread_settings()) {
  for (const Subject& s : subjects()) {
    if (s.name.rfind("sample", 0) != 0) continue;
    ScratchDir dir;
    const std::string in = dir.file("model-file-of-the-run.binp"), out = dir.file("deck-of-the-run.inp"),
                      log = dir.file("log-of-the-run.log");
    put_file(in, image_of(s.model));
    const char* argv[] = {"mkdeck", in.c_str(), out.c_str(), log.c_str()};

    arm_allocations(0);
    const int status = run_mkdeck(4, argv, setting.options, nullptr);
    AllocationCount count = disarm_allocations();
    ASSERT_EQ(status, 0) << s.name;
    const std::string deck = file_bytes(out);
    const long requests = count.requests;

    for (long n = 1; n <= requests; ++n) {
      unlink(out.c_str());
      unlink(log.c_str());
      const std::string at =
          setting.name + ", " + s.name + ", request " + std::to_string(n) + " of " + std::to_string(requests);
      int result = 1;
      std::string escaped;
      arm_allocations(n);
      try {
        result = run_mkdeck(4, argv, setting.options, nullptr);
      } catch (const std::exception& e) {
        escaped = e.what();
      }
      count = disarm_allocations();
      ++injected;
      ASSERT_TRUE(escaped.empty()) << at << ": " << escaped << " left run_mkdeck";
      EXPECT_EQ(count.still_held, 0) << at;
      bool exists = false;
      const std::string got = file_bytes(out, &exists);
      if (result == 0) {
        EXPECT_TRUE(got == deck) << at;
      } else {
        EXPECT_EQ(result, -1) << at;
        EXPECT_EQ(end_cards(got), 0u) << at;
        bool logged = false;
        const std::string log_text = file_bytes(log, &logged);
        if (n <= 3 && !logged && !exists) {
          ++names_lost;  // the three names: without them nothing can be reported
        } else {
          EXPECT_NE(log_text.find("### ERROR!! "), std::string::npos) << at << ":\n" << log_text;
        }
      }
    }
  }
  }
  std::printf("  injected %ld allocation failures into the driver (%ld in its names)\n", injected, names_lost);
}

}  // namespace
}  // namespace mkdeck::reliability

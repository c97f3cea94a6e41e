// Fuzz target: the whole conversion, as the program runs it, on any model bytes.
//
// Built twice: MKDECK_FUZZ_DIALECT 0 makes every input of at least 12 bytes a
// V1 file, 1 a V2 file (the solver_type word is set), so that each build spends
// its time in one pipeline. The model, the deck and the log live in a scratch
// directory of this process. After each run:
// - the status is 0 or -1, and the deck is closed;
// - status 0: the deck ends with its one END card, every card is at most 110
//   characters of the deck's alphabet followed by CR LF, the deck holds as many
//   cards of each per-item kind as the model asks for (deck_census.h), and the
//   log ends with the converter's last message;
// - status -1: the deck, if there is one, has no END card;
// - the model file is unchanged and the directory holds no other file.
// Inputs of odd length are converted over an old deck (cards no run writes,
// then END): a run that opened the deck must leave nothing of it, a run that
// ended before must leave it as it was.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "deck_census.h"
#include "driver/driver.h"
#include "fuzz/fuzz_support.h"
#include "model/model.h"

#ifndef MKDECK_FUZZ_DIALECT
#error "MKDECK_FUZZ_DIALECT must be 0 (V1) or 1 (V2)"
#endif

namespace {

bool card_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '+' || c == '-' || c == '.' || c == '*';
}

// Every record: at most 110 characters of the alphabet, then CR LF.
bool well_formed_cards(const std::string& deck) {
  size_t start = 0;
  while (start < deck.size()) {
    size_t cr = deck.find('\r', start);
    if (cr == std::string::npos || cr + 1 >= deck.size() || deck[cr + 1] != '\n') return false;
    if (cr - start > 110) return false;
    for (size_t i = start; i < cr; ++i) {
      if (!card_char(deck[i])) return false;
    }
    start = cr + 2;
  }
  return true;
}

const std::string kEnd = "END  \r\n";

size_t end_cards(const std::string& deck) {
  size_t n = deck.compare(0, kEnd.size(), kEnd) == 0 ? 1 : 0;
  for (size_t at = deck.find("\r\n" + kEnd); at != std::string::npos; at = deck.find("\r\n" + kEnd, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mkdeck;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  scratch.clear();
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= 12) {
    const uint8_t dialect = MKDECK_FUZZ_DIALECT;
    bytes[8] = dialect;
    bytes[9] = bytes[10] = bytes[11] = 0;
  }
  const std::string in = scratch.file("m.binp"), out = scratch.file("out.inp"),
                    log = scratch.file("run.log");
  fuzz::write_bytes(in, bytes.data(), bytes.size());
  static const std::string stale = [] {
    std::string d;
    for (int i = 0; i < 40; ++i) d += "STALE" + std::string(93, '9') + "\r\n";
    return d + kEnd;
  }();
  const bool over_old = size % 2 == 1;
  if (over_old) fuzz::write_bytes(out, reinterpret_cast<const uint8_t*>(stale.data()), stale.size());

  const char* argv[] = {"mkdeck", in.c_str(), out.c_str(), log.c_str()};
  // One input in three runs on three workers with chunks of three cards.
  RunOptions options;
  options.threads = size % 3 == 0 ? 3 : 1;
  options.deck.chunk_cards = 3;
  const int status = run_mkdeck(4, argv, options, nullptr);
  MKDECK_FUZZ_CHECK(status == 0 || status == -1);

  bool deck_exists = false;
  std::string deck = reliability::file_bytes(out, &deck_exists);
  const std::string run_log = reliability::file_bytes(log);
  if (over_old) {
    // The count lines come right before the deck is opened.
    if (run_log.find("   nShell = ") == std::string::npos) {
      MKDECK_FUZZ_CHECK(status == -1 && deck == stale);
      deck.clear();
    } else {
      MKDECK_FUZZ_CHECK(deck.find("STALE") == std::string::npos);
    }
  }
  if (status == 0) {
    MKDECK_FUZZ_CHECK(deck_exists);
    MKDECK_FUZZ_CHECK(fuzz::ends_with(deck, kEnd));
    MKDECK_FUZZ_CHECK(end_cards(deck) == 1);
    MKDECK_FUZZ_CHECK(well_formed_cards(deck));
    MKDECK_FUZZ_CHECK(fuzz::ends_with(run_log, "--- DATA CONVERTER COMPLETE ---\n\n\n"));
    MKDECK_FUZZ_CHECK(run_log.find("ERROR") == std::string::npos);
    Model m;
    init_model(m);
    MKDECK_FUZZ_CHECK(load_model(in.c_str(), m) == 1);
    const std::string census = reliability::census_mismatch(m, MKDECK_FUZZ_DIALECT, deck);
    release_model(m);
    if (!census.empty()) fuzz::fail(census.c_str());
  } else {
    MKDECK_FUZZ_CHECK(end_cards(deck) == 0);
    MKDECK_FUZZ_CHECK(run_log.find("### ERROR!! ") != std::string::npos);
  }
  const std::string model = reliability::file_bytes(in);
  MKDECK_FUZZ_CHECK(model.size() == bytes.size() &&
                    (bytes.empty() || std::memcmp(model.data(), bytes.data(), bytes.size()) == 0));
  for (const std::string& name : scratch.names()) {
    MKDECK_FUZZ_CHECK(name == "m.binp" || name == "out.inp" || name == "run.log");
  }
  return 0;
}

// Card: one fixed-column record of the deck, built item by item from column 1.
//
//   Card c;
//   c.keyword("NODE ").integer(10, i).scaled(15, 8, x).scaled(15, 8, y).scaled(15, 8, z);
//   if (!put_card(deck, c, status)) return;
//
// Items never run past kMaxCardLength; a layout that would is cut there.
//
// A test seam at compile time: a test program that builds the card writers
// with MKDECK_CARD_LOG defined gets each card, as it is handed to the deck
// (every card goes there through data(), once), passed to card_log (which the
// program defines) with the items it was built of, so that the test can hold
// every writer's cards to the deck reader's layouts. Any other build has no
// trace of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "deck/deck_output.h"
#include "deck/fields.h"

#ifdef MKDECK_CARD_LOG
#include <span>
#endif

namespace mkdeck {

inline constexpr int kMaxCardLength = 110;

// One item of a card as it was written: its kind, its first column (1-based),
// the columns it took and its digits (d of Ew.d, 1PEw.d and Fw.d; m of Iw.m).
struct CardLogItem {
  enum class Kind : uint8_t { kKeyword, kLiteral, kBlank, kInteger, kZeroFilled, kExponent, kScaled, kFixed };
  Kind kind = Kind::kLiteral;
  int first = 0;
  int width = 0;
  int digits = 0;
};

#ifdef MKDECK_CARD_LOG
// Defined by the test program: a card's text and its items, in column order.
void card_log(std::string_view text, std::span<const CardLogItem> items);
#endif

class Card {
 public:
  using Item = CardLogItem::Kind;

  Card& keyword(std::string_view text) { return put_text(Item::kKeyword, text); }
  Card& literal(std::string_view text) { return put_text(Item::kLiteral, text); }
  Card& blank(int n) {
    n = room(n);
    note(Item::kBlank, n);
    for (int k = 0; k < n; ++k) buf_[len_ + k] = ' ';
    len_ += n;
    return *this;
  }
  Card& integer(int w, int32_t v) {
    if (w == 1 && len_ < kMaxCardLength) {  // one column: a digit or an asterisk
      note(Item::kInteger, 1);
      buf_[len_++] = (v >= 0 && v <= 9) ? static_cast<char>('0' + v) : '*';
      return *this;
    }
    if (room(w) == w) note(Item::kInteger, w), render_integer(buf_ + len_, w, v), len_ += w;
    return *this;
  }
  // The same field through a table of texts.
  Card& integer(int w, int32_t v, const IntegerFieldTable& table) {
    if (room(w) == w) note(Item::kInteger, w), table.render(buf_ + len_, w, v), len_ += w;
    return *this;
  }
  Card& zero_filled(int w, int m, int32_t v) {
    if (room(w) == w) note(Item::kZeroFilled, w, m), render_zero_filled(buf_ + len_, w, m, v), len_ += w;
    return *this;
  }
  template <class Real>
  Card& exponent(int w, int d, Real x) {
    if (room(w) == w) note(Item::kExponent, w, d), render_exponent(buf_ + len_, w, d, x), len_ += w;
    return *this;
  }
  template <class Real>
  Card& scaled(int w, int d, Real x) {
    if (room(w) == w) note(Item::kScaled, w, d), render_scaled(buf_ + len_, w, d, x), len_ += w;
    return *this;
  }
  // The same field through a memory of recent texts (for arrays of few values).
  Card& scaled(int w, int d, float x, ScaledFieldMemo& memo) {
    if (room(w) != w) return *this;
    note(Item::kScaled, w, d);
    if (memo.width() == w && memo.digits() == d) {
      memo.render(buf_ + len_, x);
    } else {
      render_scaled(buf_ + len_, w, d, x);
    }
    len_ += w;
    return *this;
  }
  Card& fixed(int w, int d, float x) {
    if (room(w) == w) note(Item::kFixed, w, d), render_fixed(buf_ + len_, w, d, x), len_ += w;
    return *this;
  }

  // The characters, as the card is handed to the deck.
  const char* data() const {
#ifdef MKDECK_CARD_LOG
    card_log(text(), std::span<const CardLogItem>(log_, static_cast<size_t>(logged_)));
#endif
    return buf_;
  }
  int length() const { return len_; }
  std::string_view text() const { return {buf_, static_cast<size_t>(len_)}; }

 private:
  Card& put_text(Item kind, std::string_view text) {
    int n = room(static_cast<int>(text.size()));
    note(kind, n);
    for (int k = 0; k < n; ++k) buf_[len_ + k] = text[k];
    len_ += n;
    return *this;
  }
  int room(int n) const {
    if (n < 0) return 0;
    return n <= kMaxCardLength - len_ ? n : kMaxCardLength - len_;
  }
  // The item about to be written at len_ (nothing outside the seam's builds).
  void note([[maybe_unused]] Item kind, [[maybe_unused]] int width, [[maybe_unused]] int digits = 0) {
#ifdef MKDECK_CARD_LOG
    if (width > 0) log_[logged_++] = CardLogItem{kind, len_ + 1, width, digits};
#endif
  }
  char buf_[kMaxCardLength];
  int len_ = 0;
#ifdef MKDECK_CARD_LOG
  CardLogItem log_[kMaxCardLength];  // an item takes a column at least
  int logged_ = 0;
#endif
};

// Writes the card and its CR LF to the deck. On failure sets status to 1
// (the deck is then closed) and returns false; the caller returns at once.
inline bool put_card(DeckOutput& deck, const Card& card, int32_t& status) {
  if (deck.put_record(card.data(), static_cast<size_t>(card.length()))) return true;
  status = 1;
  return false;
}

}  // namespace mkdeck
